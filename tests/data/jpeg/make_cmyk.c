/* Writes a CMYK JPEG with libjpeg from raw 8-bit CMYK (as `convert -depth 8 cmyk:-` writes it,
 * 255 = full ink), for the fixtures ImageMagick cannot make.
 *   make_cmyk <width> <height> <in.cmyk> <out.jpg> ycck|adobe|plain [quality]
 * ycck:  YCCK colour transform, Adobe marker, inverted values (Adobe's convention)
 * adobe: no colour transform, Adobe marker, inverted values
 * plain: no Adobe marker, values as given
 * Build: cc make_cmyk.c -ljpeg -o make_cmyk */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <jpeglib.h>

int main(int argc, char** argv) {
    if (argc < 6) return 2;
    int w = atoi(argv[1]), h = atoi(argv[2]);
    int quality = argc > 6 ? atoi(argv[6]) : 90;
    unsigned char* px = malloc((size_t)w * h * 4);
    FILE* in = fopen(argv[3], "rb");
    if (!in || fread(px, 4, (size_t)w * h, in) != (size_t)w * h) return 1;
    fclose(in);
    int plain = strcmp(argv[5], "plain") == 0;
    if (!plain)
        for (size_t i = 0; i < (size_t)w * h * 4; ++i) px[i] = 255 - px[i];
    struct jpeg_compress_struct c;
    struct jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    FILE* out = fopen(argv[4], "wb");
    jpeg_stdio_dest(&c, out);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_set_colorspace(&c, strcmp(argv[5], "ycck") == 0 ? JCS_YCCK : JCS_CMYK);
    if (plain) c.write_Adobe_marker = FALSE;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = px + (size_t)c.next_scanline * w * 4;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    fclose(out);
    return 0;
}
