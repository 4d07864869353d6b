#!/usr/bin/env bash
# Writes the two placeholder firmware images 101.bin (infrared, Qo-Ta-Kest) and 102.bin
# (Bluetooth, Qo-Ri-Kest) into this folder. They carry a well-formed 32-byte header and an opaque,
# deterministic filler payload: enough to exercise the transfer, never a firmware a module can run.
# The maker's real images replace these two files unchanged (see README, "Firmware images").
#
#   resources/firmware/make_placeholder_images.sh [output-folder]
#
# Layout (offsets in bytes):
#    0  4  identification "QoK" + variant letter (T infrared, R Bluetooth)
#    4  4  firmware version "101a"
#    8  4  further header bytes 00 01 00 00 (the same in both)
#   12  4  payload length, big-endian: 53,248 = 00 00 D0 00
#   16  1  variant byte 01 (infrared) / 02 (Bluetooth)
#   17 15  reserved: "PLACEHOLDER" and zeros (never sent)
#   32  53,248 payload
set -euo pipefail

OUT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)}"
PAYLOAD_BYTES=53248
BLOCK_BYTES=128

# One image: $1 file, $2 variant letter, $3 variant byte (hex), $4 seed of the filler.
write_image() {
    local file="$1" letter="$2" variant="$3" seed="$4"
    local tmp="$file.tmp"
    {
        printf 'QoK%s101a\x00\x01\x00\x00\x00\x00\xd0\x00' "$letter"
        printf "\\x$variant"
        printf 'PLACEHOLDER\x00\x00\x00\x00'
        # Filler: a linear congruential sequence, one byte per step, written a block at a time.
        local state=$seed block escapes i
        for ((block = 0; block < PAYLOAD_BYTES / BLOCK_BYTES; block++)); do
            escapes=""
            for ((i = 0; i < BLOCK_BYTES; i++)); do
                state=$(((state * 1103515245 + 12345) & 0x7fffffff))
                printf -v escapes '%s\\x%02x' "$escapes" $(((state >> 16) & 0xff))
            done
            printf "$escapes"
        done
    } > "$tmp"
    local size
    size=$(stat -c %s "$tmp")
    if [ "$size" -ne $((32 + PAYLOAD_BYTES)) ]; then
        echo "make_placeholder_images: $file came out with $size bytes" >&2
        rm -f "$tmp"
        exit 1
    fi
    mv "$tmp" "$file"
}

write_image "$OUT/101.bin" T 01 101
write_image "$OUT/102.bin" R 02 102
echo "Written: $OUT/101.bin $OUT/102.bin"
