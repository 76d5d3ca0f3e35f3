// Disc image access.
#pragma once

// 0 no image open, 1 ISO 9660 image file, 2 host folder.
int disc_kind();
