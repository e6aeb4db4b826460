// SPDX-License-Identifier: MIT
#include "pictures/FormatList.h"

#include <algorithm>

#include "pictures/Readers.h"

namespace pw {

const std::vector<PictureFormat>& PictureFormats() {
    // Never destroyed: when the display goes away, Qt ends the program with exit(), whose
    // destructors run while the decoding thread may still be looking a reader up, before the
    // exit handler that stops it.
    static const std::vector<PictureFormat>& formats = *new const std::vector<PictureFormat>{
        {"bmp", ReadBmp},  {"dib", ReadBmp},      {"rle", ReadBmp},      {"ico", ReadIco},
        {"jpg", ReadJpeg}, {"jpeg", ReadJpeg},    {"jpe", ReadJpeg},     {"jfif", ReadJpeg},
        {"gif", ReadGif},  {"png", ReadPng},      {"tif", ReadTiff},     {"tiff", ReadTiff},
        {"fax", ReadTiff}, {"eps", ReadEps},      {"ppm", ReadPnm},      {"pgm", ReadPnm},
        {"pbm", ReadPnm},  {"tga", ReadTga},      {"win", ReadTga},      {"vst", ReadTga},
        {"vda", ReadTga},  {"icb", ReadTga},      {"pcx", ReadPcx},      {"pcc", ReadPcx},
        {"scr", ReadPcx},  {"sgi", ReadSgi},      {"rgb", ReadSgi},      {"rgba", ReadSgi},
        {"bw", ReadSgi},   {"psd", ReadPsd},      {"pdd", ReadPsd},      {"rla", ReadRla},
        {"rpf", ReadRla},  {"cel", ReadAutodesk}, {"pic", ReadAutodesk}, {"pcd", ReadPcd},
        {"cut", ReadCut},  {"psp", ReadPsp},      {"wmf", ReadWmf},      {"emf", ReadEmf},
    };
    return formats;
}

ReaderFn FindReader(std::string_view extension) {
    auto lower = [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    for (const PictureFormat& f : PictureFormats()) {
        if (f.extension.size() == extension.size() &&
            std::equal(f.extension.begin(), f.extension.end(), extension.begin(),
                       [&](char a, char b) { return a == lower(b); })) {
            return f.reader;
        }
    }
    return nullptr;
}

}  // namespace pw
