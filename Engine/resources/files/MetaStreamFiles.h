#pragma once
// Installs the file layer's table of meta-stream files (meta/stream/MetaStreamFiles.h). Every
// file and the file-system root install it when they are made, so a stream that holds a file
// always finds the table; installing it again changes nothing.
void InstallMetaStreamFiles();
