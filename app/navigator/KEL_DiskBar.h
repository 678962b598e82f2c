#pragma once
// The picture of the disk list's "Free" column: a 99 x 25 bar on a
// 100 x 26 canvas, filled by the used share in the colours of the disk's
// history status (blue, yellow for almost full, red for full), or grey with
// "No Media", "Disconnected", "Offline" or "Read Only", with the free space
// centred on it. GUI thread only.

#include <QFont>
#include <QPixmap>
#include <QString>

#include "platform/disk/KEL_DiskVolume.h"

// `statusCode`: the disk history's status code, or -1 without history.
// `text` (optional) receives the text drawn.
QPixmap KEL_DrawDiskBar(const tagKEL_DISK_VOLUME& volume, int statusCode, const QFont& font,
                        QString* text = nullptr);
// The used share in pixels (0 to 98) of a disk with space.
int KEL_DiskBarUsedWidth(uint64_t totalBytes, uint64_t freeBytes);
