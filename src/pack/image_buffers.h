// image_buffers.h -- where the picture decoders get their large buffers: from a decoder record,
// which keeps them grown to the largest picture so far, or made for one call and freed with it
// (unless the picture's pixels are handed to the caller).
#pragma once

#include "util/zobranavelisk.h"

enum { MIVO_IMAGE_DECODER_BUFFERS = 12 };  // buffers one decoder keeps

struct mivo_image_decoder {
    u8 *p[MIVO_IMAGE_DECODER_BUFFERS];
    size_t cap[MIVO_IMAGE_DECODER_BUFFERS];
};

// One call's buffers, numbered 0..MIVO_IMAGE_DECODER_BUFFERS-1 by the decoder using them.
struct image_buffers {
    mivo_image_decoder *keep;                   // null: the buffers are this call's
    u8 *own[MIVO_IMAGE_DECODER_BUFFERS] = {};  // this call's buffers

    explicit image_buffers(mivo_image_decoder *d) : keep(d) {}
    ~image_buffers() {
        for (u8 *q : own) mivo_free(q);
    }
    image_buffers(const image_buffers &) = delete;
    image_buffers &operator=(const image_buffers &) = delete;

    // Buffer i of at least `bytes` bytes (contents undefined), null when memory runs out.
    u8 *get(int i, size_t bytes) {
        if (!keep) {
            mivo_free(own[i]);
            own[i] = (u8 *)mivo_alloc(bytes);
            return own[i];
        }
        if (keep->cap[i] < bytes || !keep->p[i]) {
            mivo_free(keep->p[i]);
            keep->p[i] = (u8 *)mivo_alloc(bytes);
            keep->cap[i] = keep->p[i] ? bytes : 0;
        }
        return keep->p[i];
    }
    // Buffer i for the caller: the call's own block is handed on (freed by the caller), a
    // decoder's stays its own.
    u8 *hand_on(int i) {
        if (keep) return keep->p[i];
        u8 *q = own[i];
        own[i] = nullptr;
        return q;
    }
};
