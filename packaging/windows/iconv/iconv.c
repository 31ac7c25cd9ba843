/* UTF-8 <-> UTF-16 conversion with iconv's contract: as much as fits is converted and the
 * pointers and counts advance past it; E2BIG when the output is full, EILSEQ on an invalid
 * sequence, EINVAL on an incomplete one at the end of the input. */
#include "iconv.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* Starts at 1 so that encoding_named can return 0 for an unknown name. */
enum encoding { ENC_UTF8 = 1, ENC_UTF16LE, ENC_UTF16BE };

/* The state behind an iconv_t, fixed when it is opened. No partial character is stored between
   calls; its bytes stay in the caller's input. */
struct converter {
  enum encoding from, to;
};

/* Compares names without regard to ASCII case, '-' or '_', so "utf-8" and "UTF_8" both become
   "UTF8". A name with anything added, such as a "//" suffix, does not match. */
static int encoding_named(const char *name) {
  char n[32];
  size_t i, j = 0;
  /* Stops at 31 kept characters to leave room for the terminator; a name cut there is longer than
     the known ones and cannot match. */
  for (i = 0; name[i] && j + 1 < sizeof n; ++i) {
    char c = name[i];
    if (c == '-' || c == '_')
      continue;
    n[j++] = (char)((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
  }
  n[j] = '\0';
  if (strcmp(n, "UTF8") == 0)
    return ENC_UTF8;
  /* Plain UTF-16 means little-endian here; a byte order mark is neither looked for nor written. */
  if (strcmp(n, "UTF16LE") == 0 || strcmp(n, "UTF16") == 0)
    return ENC_UTF16LE;
  if (strcmp(n, "UTF16BE") == 0)
    return ENC_UTF16BE;
  return 0;
}

iconv_t iconv_open(const char *tocode, const char *fromcode) {
  int to = encoding_named(tocode), from = encoding_named(fromcode);
  struct converter *c;
  if (!to || !from) {
    errno = EINVAL;
    /* Failure is (iconv_t)-1, not a null pointer, so callers must compare with that value. */
    return (iconv_t)-1;
  }
  c = (struct converter *)malloc(sizeof *c);
  if (!c) {
    errno = ENOMEM;
    return (iconv_t)-1;
  }
  c->from = (enum encoding)from;
  c->to = (enum encoding)to;
  return c;
}

int iconv_close(iconv_t cd) {
  free(cd);
  return 0;
}

/* Decodes one code point; returns the bytes used, 0 when incomplete, -1 when invalid. */
static int decode(enum encoding e, const unsigned char *p, size_t n, uint32_t *cp) {
  if (e == ENC_UTF8) {
    uint32_t c;
    int len, i;
    if (n < 1)
      return 0;
    if (p[0] < 0x80) {
      *cp = p[0];
      return 1;
    }
    /* C0 and C1 could only begin overlong forms of ASCII, and F5 upwards only values above
       0x10FFFF, so they are refused as first bytes. */
    if (p[0] >= 0xC2 && p[0] <= 0xDF) {
      len = 2;
      c = p[0] & 0x1F;
    } else if (p[0] >= 0xE0 && p[0] <= 0xEF) {
      len = 3;
      c = p[0] & 0x0F;
    } else if (p[0] >= 0xF0 && p[0] <= 0xF4) {
      len = 4;
      c = p[0] & 0x07;
    } else {
      return -1;
    }
    /* The bytes that are present are checked first, so E3 41 is invalid rather than incomplete. */
    for (i = 1; i < len; ++i) {
      if ((size_t)i >= n)
        return 0;
      if ((p[i] & 0xC0) != 0x80)
        return -1;
      /* Each further byte adds six bits: E3 81 82 goes from 0x3 to 0xC1 to 0x3042. */
      c = (c << 6) | (p[i] & 0x3F);
    }
    /* Refuses values written in more bytes than they need (E0 80 80), values above 0x10FFFF, and
       surrogates, which are not characters in UTF-8. */
    if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF))
      return -1;
    *cp = c;
    return len;
  } else {
    int be = e == ENC_UTF16BE;
    uint32_t u, l;
    if (n < 2)
      return 0;
    u = be ? (uint32_t)(p[0] << 8 | p[1]) : (uint32_t)(p[1] << 8 | p[0]);
    if (u < 0xD800 || u > 0xDFFF) {
      *cp = u;
      return 2;
    }
    /* A low surrogate cannot come first. */
    if (u >= 0xDC00)
      return -1;
    if (n < 4)
      return 0;
    l = be ? (uint32_t)(p[2] << 8 | p[3]) : (uint32_t)(p[3] << 8 | p[2]);
    /* The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. */
    if (l < 0xDC00 || l > 0xDFFF)
      return -1;
    *cp = 0x10000 + ((u - 0xD800) << 10) + (l - 0xDC00);
    return 4;
  }
}

/* Encodes one code point; returns the bytes written, 0 when it does not fit. */
static int encode(enum encoding e, uint32_t c, unsigned char *p, size_t n) {
  if (e == ENC_UTF8) {
    int len = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    /* The size is checked before anything is written, so a character is never left half encoded. */
    if ((size_t)len > n)
      return 0;
    switch (len) {
    case 1:
      p[0] = (unsigned char)c;
      break;
    case 2:
      p[0] = (unsigned char)(0xC0 | (c >> 6));
      p[1] = (unsigned char)(0x80 | (c & 0x3F));
      break;
    case 3:
      p[0] = (unsigned char)(0xE0 | (c >> 12));
      p[1] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
      p[2] = (unsigned char)(0x80 | (c & 0x3F));
      break;
    default:
      p[0] = (unsigned char)(0xF0 | (c >> 18));
      p[1] = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
      p[2] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
      p[3] = (unsigned char)(0x80 | (c & 0x3F));
      break;
    }
    return len;
  } else {
    int be = e == ENC_UTF16BE, i, count = c < 0x10000 ? 1 : 2;
    uint32_t units[2];
    if ((size_t)(2 * count) > n)
      return 0;
    if (count == 1) {
      units[0] = c;
    } else {
      /* The reverse of decode: 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give D83D and
         lower ten bits 0x200 give DE00. */
      units[0] = 0xD800 + ((c - 0x10000) >> 10);
      units[1] = 0xDC00 + ((c - 0x10000) & 0x3FF);
    }
    for (i = 0; i < count; ++i) {
      p[2 * i + (be ? 0 : 1)] = (unsigned char)(units[i] >> 8);
      p[2 * i + (be ? 1 : 0)] = (unsigned char)(units[i] & 0xFF);
    }
    return 2 * count;
  }
}

size_t iconv(iconv_t cd, char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft) {
  struct converter *c = (struct converter *)cd;
  if (!inbuf || !*inbuf)
    return 0; /* no shift state to reset */
  while (*inbytesleft > 0) {
    uint32_t cp;
    int used = decode(c->from, (const unsigned char *)*inbuf, *inbytesleft, &cp), written;
    if (used < 0) {
      errno = EILSEQ;
      return (size_t)-1;
    }
    if (used == 0) {
      errno = EINVAL;
      return (size_t)-1;
    }
    /* The pointers and counts move only once both decoding and encoding have succeeded. After an
       error they stand at the start of the character concerned, so the caller can supply more
       input or room and call again. */
    written = encode(c->to, cp, (unsigned char *)*outbuf, *outbytesleft);
    if (written == 0) {
      errno = E2BIG;
      return (size_t)-1;
    }
    *inbuf += used;
    *inbytesleft -= (size_t)used;
    *outbuf += written;
    *outbytesleft -= (size_t)written;
  }
  /* iconv returns the number of irreversible conversions, and none are made here. */
  return 0;
}
