#pragma once

#include "publish/GalleryHost.h"

#include <QString>

namespace larkspan {

// Gallery file names of photo Index (counted from 0); the number is Index + 1.
QString ThumbFileName(int Index);
QString PageFileName(int Index);
QString PhotoFileName(const TGalleryRun& Run, int Index);

// Full paths of photo Index's thumbnail and photo in the gallery.
QString ThumbTarget(const TGalleryRun& Run, int Index);
QString PhotoTarget(const TGalleryRun& Run, int Index);

// In pmPublish an image that exists and carries its source's creation time is kept.
bool IsImageFresh(const TGalleryRun& Run, const QString& SourceFile, const QString& Target);

// Make photo Index's thumbnail and photo as the run's mode and the freshness stamp say.
void MakeThumbnail(const TGalleryRun& Run, const QString& SourceFile, int Index);
void MakePhoto(const TGalleryRun& Run, const QString& SourceFile, int Index);

}  // namespace larkspan
