#pragma once
// Program resources (toolbar glyphs, the rotation cursor) are files beside the program; tests and
// other hosts may point the imaging layer at another folder.
#include <cstdint>
#include <string>
#include <vector>

// The folder resources are read from (the program's own folder unless set).
std::string IEResourceFolder();
// Sets the folder; an empty string goes back to the program's folder.
void IESetResourceFolder(const std::string& Folder);
// The bytes of resource Name: the file Name, else Name with ".png" or ".cur", in the resource
// folder. Raises EIEException "Resource not found (<Name>)" when there is none.
std::vector<uint8_t> IEReadResource(const std::string& Name);
