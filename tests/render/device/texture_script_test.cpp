// The photo and texture script functions through the script engine: the photo functions' fixed
// answers, TextureConvert's three places to write (the game data's "Textures" folder, a path from
// the current folder, an absolute path with its folders made), its refusals and a source that
// does not load (an existing file stays as it was), the mip-mapping and filtering flags, and the
// DDS export.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "render/device/K5Texture.h"
#include "render/device/TextureFileWriter.h"
#include "resources/files/DataPathGuard.h"
#include "support/CurrentFolder.h"
#include "support/HeadlessDevice.h"
#include "support/PngPictures.h"
#include "support/ScriptFixture.h"

namespace {

using Strings = std::vector<std::string>;

class TextureScriptTest : public test::ScriptObjectTest {
protected:
    TextureScriptTest()
    {
        // Relative names are taken from the process's current folder: the game data here, which
        // lies in the allowed folders as the project's does.
        std::filesystem::current_path(mFs.mFolder.mPath);
        DataPathGuard::AddRoot(String(mFs.mFolder.mPath.c_str()));
        std::filesystem::create_directories(mFs.HostPath("Textures"));
        std::vector<uint8_t> bgra;
        for (int i = 0; i < 6 * 3; ++i)
            bgra.insert(bgra.end(), {uint8_t(i * 10), 0x40, 0x80, 0xFF});
        test::WritePng(mFs.HostPath("rock.png"), 6, 3, bgra);
        mFs.WriteFile("bad.png", {0x89, 'P', 'N', 'G', 1, 2, 3});
        K5Texture texture;
        texture.CreateSolidColor(Color(1, 0, 0, 1));
        WriteTextureFile(texture, mFs.EnginePath("red.d3dtx"));
    }
    ~TextureScriptTest() override { DataPathGuard::ClearRoots(); }

    static std::string One(const std::string& expression)
    {
        const Strings results = Command("return " + expression);
        return results.empty() ? "(none)" : results[0];
    }
    // The "Created" lines on "FileSystem" logged by the statement.
    Strings Created(const std::string& statement)
    {
        const size_t mark = mCapture.Mark();
        Command(statement);
        Strings created;
        for (const test::ConsoleLine& line : mCapture.LinesSince(mark))
            if (line.channel == "FileSystem" && line.text.rfind("Created ", 0) == 0)
                created.push_back(Lower(line.text));
        return created;
    }
    // The file system keeps its folders' paths lower-cased.
    static std::string Lower(std::string text)
    {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    }
    // The source image by its full path, as a script string.
    std::string Rock() const { return "[[" + std::string(mFs.EnginePath("rock.png").c_str()) + "]]"; }
    // Every line the statement logged.
    std::string Logged(const std::string& statement)
    {
        const size_t mark = mCapture.Mark();
        Command(statement);
        std::string all;
        for (const test::ConsoleLine& line : mCapture.LinesSince(mark))
            all += line.text + "\n";
        return all;
    }
    // The texture file read back through the cache from the folder it was written to.
    K5Texture* Load(const std::string& folder, const char* name)
    {
        mFs.AddFolder(folder);
        return Handle<K5Texture>(String(name)).GetPtr();
    }

    test::KeepCurrentFolder mKeep;
    test::HeadlessDevice mDevice;
};

TEST_F(TextureScriptTest, PhotoFunctionsAnswerTheirFixedResults)
{
    Strings names = test::RegisteredNames(ScriptArea::PhotosTextures);
    ASSERT_EQ(names.size(), 11u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 11u);
    for (const std::string& name : names)
        EXPECT_EQ(One("type(" + name + ")"), "function") << name;

    const struct {
        const char* name;
        const char* answer;
    } photos[] = {{"Photo_IsSlotUsed", "false"},     {"Photo_CapturePhoto", "(none)"}, {"Photo_IsPhotoReady", "false"},
                  {"Photo_SavePhotos", "(none)"},    {"Photo_LoadPhotos", "(none)"},   {"Photo_GetPhotoTexture", "nil"}};
    for (const auto& p : photos) {
        for (const char* args : {"", "1, 'x', {}", "nil, true"}) {
            const Strings results = Command(std::string("return ") + p.name + "(" + args + ")");
            const std::string answer = results.empty() ? "(none)" : results.size() == 1 ? results[0] : "(several)";
            EXPECT_EQ(answer, p.answer) << p.name << "(" << args << ")";
        }
    }
}

// A bare target lands in the game data's "Textures" folder; the file loads as a texture with its
// full mip chain on power-of-two sides.
TEST_F(TextureScriptTest, ConvertWritesATextureThatLoads)
{
    const String expected = mFs.EnginePath("Textures\\rock.d3dtx");
    EXPECT_EQ(Created("TextureConvert(" + Rock() + ")"), Strings{Lower("Created \"" + std::string(expected.c_str()) + "\".")});
    ASSERT_TRUE(mFs.FileExists("Textures/rock.d3dtx"));
    K5Texture* texture = Load("Textures", "rock.d3dtx");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->mWidth, 8u);
    EXPECT_EQ(texture->mHeight, 4u);
    EXPECT_TRUE(texture->mbIsMipMapped);
    EXPECT_EQ(texture->mNumMipLevels, 4u);
    EXPECT_TRUE(texture->HasD3DTexture());
}

TEST_F(TextureScriptTest, ConvertTargetsFromTheCurrentFolderAndAbsolute)
{
    // A name with a folder is taken from the current folder, whose folders are not made.
    std::filesystem::create_directories(mFs.HostPath("sub"));
    EXPECT_EQ(Created("TextureConvert('rock.png', 'sub\\\\stone.bmp')").size(), 1u);  // from the current folder too
    EXPECT_TRUE(mFs.FileExists("sub/stone.d3dtx"));
    EXPECT_TRUE(Created("TextureConvert(" + Rock() + ", 'nosub\\\\stone')").empty());
    EXPECT_FALSE(std::filesystem::exists(mFs.HostPath("nosub")));

    // An absolute target inside the allowed folders gets its folders made.
    const std::string target = mFs.mFolder.mPath + "/out/new/stone.bmp";
    EXPECT_EQ(Created("TextureConvert(" + Rock() + ", '" + target + "')"),
              Strings{Lower("Created \"" + std::string(mFs.EnginePath("out\\new\\stone.d3dtx").c_str()) + "\".")});
    EXPECT_TRUE(mFs.FileExists("out/new/stone.d3dtx"));
}

// Paths that leave the allowed places are refused with a line and write nothing; so does a
// source that does not load, which leaves an existing file as it was.
TEST_F(TextureScriptTest, ConvertRefusesAndNeverWritesAnEmptyTexture)
{
    const std::string refused[] = {
        "TextureConvert(" + Rock() + ", '..\\\\up.bmp')",
        "TextureConvert(" + Rock() + ", '/tmp/qv_texture_script_outside')",
        "TextureConvert(" + Rock() + ", 'C:\\\\out\\\\stone')",
        "TextureConvert('..\\\\rock.png')",
        "TextureConvert('/etc/passwd')",
    };
    for (const std::string& call : refused) {
        const std::string lines = Logged(call);
        EXPECT_NE(lines.find("DataPathGuard::Check: Refused"), std::string::npos) << call << "\n" << lines;
        EXPECT_EQ(lines.find("Created"), std::string::npos) << call;
    }
    EXPECT_FALSE(std::filesystem::exists("/tmp/qv_texture_script_outside.d3dtx"));
    EXPECT_FALSE(std::filesystem::exists(mFs.mFolder.mPath + "/../up.d3dtx"));

    const std::vector<uint8_t> existing = {'k', 'e', 'e', 'p'};
    mFs.WriteFile("Textures/bad.d3dtx", existing);
    mFs.WriteFile("Textures/missing.d3dtx", existing);
    const std::string bad = "TextureConvert([[" + std::string(mFs.EnginePath("bad.png").c_str()) + "]])";
    for (const std::string& call : {bad, std::string("TextureConvert('missing.png')"), std::string("TextureConvert()"),
                                    std::string("TextureConvert(nil, 'bad')"), std::string("TextureConvert({}, 'missing')")}) {
        EXPECT_TRUE(Created(call).empty()) << call;
        EXPECT_EQ(mFs.ReadFile("Textures/bad.d3dtx"), existing) << call;
        EXPECT_EQ(mFs.ReadFile("Textures/missing.d3dtx"), existing) << call;
    }
}

TEST_F(TextureScriptTest, MipMappingAndFilteringFlags)
{
    K5Texture* red = Handle<K5Texture>(String("red.d3dtx")).GetPtr();
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(One("TextureGetMipMapping('red.d3dtx')"), red->mbIsMipMapped ? "true" : "false");
    Command("TextureSetMipMapping('red.d3dtx', true)");
    EXPECT_EQ(One("TextureGetMipMapping('red.d3dtx')"), "true");
    Command("TextureSetMipMapping('red.d3dtx')");
    EXPECT_FALSE(red->mbIsMipMapped);
    Command("TextureSetFiltering('red.d3dtx', false)");
    EXPECT_FALSE(red->mbIsFiltered);
    Command("TextureSetFiltering('red.d3dtx', 1)");
    EXPECT_TRUE(red->mbIsFiltered);

    for (const char* none : {"'missing.d3dtx'", "", "nil", "{}", "0/0"})
        EXPECT_EQ(One(std::string("TextureGetMipMapping(") + none + ")"), "nil") << none;
    for (const char* call : {"TextureSetFiltering('missing.d3dtx', false)", "TextureSetMipMapping()"})
        EXPECT_EQ(One(call), "(none)") << call;
    EXPECT_TRUE(red->mbIsFiltered);
}

TEST_F(TextureScriptTest, ExportWritesADdsFileUnderTheResourceName)
{
    EXPECT_EQ(One("TextureExport('red.d3dtx')"), "(none)");
    const std::vector<uint8_t> dds = mFs.ReadFile("red.dds");
    ASSERT_GE(dds.size(), 128u);
    EXPECT_EQ(std::string(dds.begin(), dds.begin() + 4), "DDS ");
    EXPECT_EQ(One("TextureExport('missing.d3dtx')"), "(none)");
    EXPECT_FALSE(mFs.FileExists("missing.dds"));
}

} // namespace
