/*
 * Remembers the current folder on construction and returns to it on destruction; if getcwd fails,
 * mFolder stays empty and nothing is restored.
 */
#include "support/CurrentFolder.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace test {

KeepCurrentFolder::KeepCurrentFolder()
{
    char buffer[4096];
    if (getcwd(buffer, sizeof(buffer)))
        mFolder = buffer;
}

KeepCurrentFolder::~KeepCurrentFolder()
{
    if (!mFolder.empty() && chdir(mFolder.c_str()) != 0)
        ADD_FAILURE() << "could not return to " << mFolder;
}

} // namespace test
