// The C library of the DOS compiler, where the program relies on its exact
// behaviour: the random generator, atol, the heap and byte-wise files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos {

// Results 0..32767. The classic DOS compilers' generator: state = state * 22695477 + 1, the
// result is bits 16..30 of the new state.
int rand();
void srand(unsigned seed);

// Leading blanks and a sign accepted, stops at the first non-digit; the
// 32-bit result wraps on overflow as the 16-bit compilers' long did.
std::int32_t atol(const char* s);

// Null when memory is short.
void* malloc(std::size_t size);
void free(void* block);

// Byte-wise file output through the platform's file writer: the named file
// is replaced only when fclose succeeds, so a failed save never destroys
// the previous file. A failed fopen or fclose also says why on standard
// error, in one line.
struct FILE;
FILE* fopen(const char* filename, const char* mode);
// The byte written, or EOF (the C library's, -1) on error.
int putc(int c, FILE* stream);
// 0 on success, EOF when any write or the close failed.
int fclose(FILE* stream);

}  // namespace dos
