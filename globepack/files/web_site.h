// A folder ready to publish: the web page globepack was installed with, and
// a data file's compact form beside it.
#pragma once

#include <string>

#include "image_layout.h"

// Writes folder: a copy of the installed page's files, the compact form as
// vantor.web, and, when dataFile is not null, the data file itself as
// vantor.dat. The folder may be new, empty, or a site written earlier (only
// the page's files and the two data files), which it replaces whole. It is
// made under a hidden name beside folder and renamed into place once
// complete; on failure nothing at folder changes and nothing is left.
// Throws a ToolError naming the folder or the page that is missing.
void writeWebSite(const std::string &folder, const Bytes &compactForm, const Bytes *dataFile);

// Throws the ToolError writeWebSite would throw for the folder or a missing
// page, before anything is made or encoded for it.
void checkWebSiteFolder(const std::string &folder);
