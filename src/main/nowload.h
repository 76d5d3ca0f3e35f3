// Now-loading screen: numbered files read while an indicator runs.
#pragma once

// Reads numbered file id (size bytes, or the whole file when size <= 0) into buffer; with sync 0
// the now-loading screen runs until the read is done. Returns File_GetResult.
int NL_ReadData(int id, void* buffer, int size, int sync);
