// Deciding what kind of input a file is, from its contents alone.
#pragma once

namespace tapecast {

// The kinds of input file.
enum filetype { not_a_valid_file = 0, t64 = 1, p00 = 2, prg = 3 };

// The size of the open file in bytes as the file system reports it, -1 if it cannot be had.
long file_size(int descriptor);

// 1 if the file begins with a T64 header carrying one of the accepted signatures, else 0.
int ist64(int ingresso);

// 1 if the file has the P00 signature and its program ends at or below 65536, else 0.
int isp00(int ingresso);

// 1 if the file has a start address and its program ends at or below 65536, else 0.
int isprg(int ingresso);

// The kind of the file: T64, then P00, then program file are tried in this order.
filetype detect_type(int ingresso);

}  // namespace tapecast
