// SPDX-License-Identifier: MIT
#pragma once
// Every reader of the picture format list. Each lives in its own file, in the folder of its
// family, and each family declares its readers in a header of its own: dib/ (bitmaps and icons),
// library/ (readers over a decoding library), own/ (the other raster formats, read by code of
// our own) and metafile/ (WMF and EMF).

#include "pictures/dib/DibReaders.h"
#include "pictures/library/LibraryReaders.h"
#include "pictures/metafile/MetafileReaders.h"
#include "pictures/own/OwnReaders.h"
