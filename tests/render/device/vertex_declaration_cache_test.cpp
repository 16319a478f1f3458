// The vertex-declaration cache as a described container: the types it reports, its keys as text
// and values set through the container operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meta/MetaIntrinsics.h"
#include "platform/d3d/D3DMachine.h"
#include "render/device/VertexDeclarations.h"
#include "support/DescriptionProbe.h"
#include "support/HeadlessDevice.h"

namespace {

using namespace os::d3d;

TEST(VertexDeclarationCacheTest, ContainerOperationsNameKeysAndSetValues)
{
    Meta::InstallIntrinsics();
    test::HeadlessDevice device;
    VertexDeclarationCache& cache = GetVertexDeclarationCache();

    // The value type is the plain pointer: its name and size, no members, no operations.
    MetaClassDescription* value = cache.GetContainerDataClassDescription();
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value->mpTypeInfoName, "struct IDirect3DVertexDeclaration9 *");
    EXPECT_EQ(value->mClassSize, sizeof(void*));
    EXPECT_TRUE(test::MemberNames(value).empty());
    EXPECT_TRUE(test::OperationIds(value).empty());
    ASSERT_NE(cache.GetContainerKeyClassDescription(), nullptr);
    EXPECT_STREQ(cache.GetContainerKeyClassDescription()->mpTypeInfoName, "unsigned long");

    // Keys as text in key order, empty past the end.
    ASSERT_EQ(SetVertexDeclarationForMask(0x207), D3D_OK);
    ASSERT_EQ(SetVertexDeclarationForMask(0x8), D3D_OK);
    std::vector<std::string> names;
    for (int32_t i = 0; i < 3; ++i)
        names.push_back(cache.GetElementName(i).c_str());
    EXPECT_EQ(names, (std::vector<std::string>{"8", "519", ""}));

    // Setting a key's value: the given pointer, or 0 when none is given; a missing key is added.
    IDirect3DVertexDeclaration9* made = cache.at(0x8);
    ASSERT_NE(made, nullptr);
    const unsigned long key = 0x40;
    cache.SetElement(0, &key, nullptr, value);
    ASSERT_EQ(cache.count(key), 1u);
    EXPECT_EQ(cache.at(key), nullptr);
    EXPECT_EQ(std::string(cache.GetElementName(1).c_str()), "64");
    cache.SetElement(0, &key, &made, value);
    EXPECT_EQ(cache.at(key), made);
    cache.SetElement(0, &key, nullptr, value);
    EXPECT_EQ(cache.at(key), nullptr);

    // The two declarations the cache made are the only references it releases.
    ReleaseVertexDeclarations();
    EXPECT_TRUE(cache.empty());
    EXPECT_EQ(GetLiveCounts().Live(ObjectKind::VertexDeclaration), 0);
}

} // namespace
