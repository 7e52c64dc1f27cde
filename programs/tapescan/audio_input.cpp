#include "tapescan/audio_input.hpp"

#include <sndfile.h>

namespace tapescan {

using turbotape::Error;
using turbotape::ErrorKind;

namespace {

// libsndfile's name of a major format or a subtype, or an empty string.
std::string format_info_name(int format)
{
    SF_FORMAT_INFO info{};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) return {};
    return info.name;
}

}  // namespace

void AudioInput::Closer::operator()(sf_private_tag* file) const { sf_close(file); }

turbotape::Result<AudioInput> AudioInput::open(int fd)
{
    SF_INFO info{};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (file == nullptr) return Error{ErrorKind::not_recognised, sf_strerror(nullptr)};
    AudioInput input;
    input.file_.reset(file);
    if (info.channels <= 0 || info.samplerate <= 0)
        return Error{ErrorKind::invalid_input, "the file announces no channels or no sample rate"};
    input.channels_ = info.channels;
    input.sample_rate_ = info.samplerate;
    input.frames_ = info.frames;
    input.format_name_ = format_info_name(info.format & SF_FORMAT_TYPEMASK);
    const std::string subtype = format_info_name(info.format & SF_FORMAT_SUBMASK);
    if (!subtype.empty()) input.format_name_ += (input.format_name_.empty() ? "" : ", ") + subtype;
    return input;
}

turbotape::Result<std::size_t> AudioInput::read(std::vector<float>& samples, std::size_t frames_per_block)
{
    samples.resize(frames_per_block * static_cast<std::size_t>(channels_));
    const sf_count_t n = sf_readf_float(file_.get(), samples.data(), static_cast<sf_count_t>(frames_per_block));
    if (n < 0 || (n == 0 && sf_error(file_.get()) != SF_ERR_NO_ERROR))
        return Error{ErrorKind::cannot_read, sf_strerror(file_.get())};
    samples.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(channels_));
    return static_cast<std::size_t>(n);
}

}  // namespace tapescan
