/*
 * Reads and writes BGRA pictures as PNG through libpng's simplified interface, and picks a folder
 * of its own for each test's output. The folder is found by walking up from the running program to
 * the build folder.
 */
#include "support/PngPictures.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>

namespace test {

namespace fs = std::filesystem;

namespace {

// The build folder: the nearest folder above the test program that holds CMakeCache.txt.
fs::path BuildFolder()
{
    std::error_code error;
    // If the link can't be read the path is empty, the loop is skipped and the temporary folder is
    // used.
    fs::path at = fs::read_symlink("/proc/self/exe", error).parent_path();
    for (fs::path p = at; !p.empty(); p = p.parent_path()) {
        if (fs::exists(p / "CMakeCache.txt", error))
            return p;
        // The parent of the root is the root itself, so without this stop the walk would not end.
        if (p == p.root_path())
            break;
    }
    return at.empty() ? fs::temp_directory_path() : at;
}

} // namespace

std::string TestOutputPath(const std::string& file)
{
    std::string test = "no-test";
    if (const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info())
        test = std::string(info->test_suite_name()) + "." + info->name();
    // Names of parameterized tests contain slashes, which would make nested folders:
    // "Sizes/Fit.Draws/0" becomes "Sizes_Fit.Draws_0".
    for (char& c : test)
        if (c == '/')
            c = '_';
    const fs::path folder = BuildFolder() / "test-output" / test;
    std::error_code error;
    // A failure isn't reported here; it shows when the caller opens the returned path.
    fs::create_directories(folder, error);
    return (folder / file).string();
}

bool WritePng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& bgra)
{
    // The cast comes first so that the product is computed in size_t: a 64 x 32 picture needs 8192
    // bytes.
    if (bgra.size() < (size_t)width * height * 4)
        return false;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_BGRA;
    return png_image_write_to_file(&image, path.c_str(), 0, bgra.data(), (png_int_32)(width * 4), nullptr) != 0;
}

bool ReadPng(const std::string& path, uint32_t* width, uint32_t* height, std::vector<uint8_t>* bgra)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_BGRA;
    // The format must be set before this, as the size is computed from it.
    bgra->assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, bgra->data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    *width = image.width;
    *height = image.height;
    // Width and height are set only on success, while bgra may already have been resized when
    // reading fails.
    return true;
}

} // namespace test
