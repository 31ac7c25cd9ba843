/* A small iconv for the Windows build: converts between UTF-8, UTF-16LE and UTF-16BE only,
 * which is all that the PDF library's C++ interface asks of it. */
#ifndef QM_WINDOWS_ICONV_H
#define QM_WINDOWS_ICONV_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* iconv_t;

iconv_t iconv_open(const char* tocode, const char* fromcode);
size_t iconv(iconv_t cd, char** inbuf, size_t* inbytesleft, char** outbuf, size_t* outbytesleft);
int iconv_close(iconv_t cd);

#ifdef __cplusplus
}
#endif

#endif
