// A 128 x 128 frame of a textured, lit set of quads drawn by the engine on each road against the
// slow double-precision reference: within 2 per channel, at most 0.5 % of the pixels beyond and
// those on triangle edges; a scene drawn twice gives the same bytes.
#include <gtest/gtest.h>

#include <random>

#include "render/pictures/PictureSceneFixture.h"
#include "support/RasterReference.h"

namespace {

// Texels along each side of the square tile texture. Each quad wears the whole texture, so one
// texel covers an eighth of a quad's side.
constexpr uint32_t kTileTexels = 8;
// Quads along each side of the set: 4 x 4 gives 16 unit quads, spanning -2 to 2 in the agent's x
// and y.
constexpr int kTiles = 4;

class ReferenceFrame : public test::PictureSceneFixture {
protected:
    // A 4 x 4 set of unit quads in the agent's z = 0 plane facing the camera, each wearing the
    // whole tile texture; the scene's ambient light and one point light.
    void BuildTiles()
    {
        // The fixed seed gives the same texels on each run, since the standard fixes the sequence
        // of mt19937. A mismatch can therefore be repeated.
        std::mt19937 random(7);
        mTexels.resize(kTileTexels * kTileTexels);
        // The low 24 bits are random colour and the top byte is forced to full alpha.
        for (uint32_t& t : mTexels)
            t = ((uint32_t)random() & 0x00FFFFFFu) | 0xFF000000u;
        // A failed assertion here leaves only this method, so the tests wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(test::WritePictureTexture(mFiles, "tile.d3dtx", kTileTexels, kTileTexels, mTexels));
        std::vector<test::BoxFace> faces;
        test::PictureSet set;
        set.diffuse = "tile.d3dtx";
        set.specular = Color(0.8f, 0.8f, 0.6f, 1.0f);
        set.reflectivity = 0.5f;
        set.eccentricity = 0.35f;
        for (int j = 0; j < kTiles; ++j)
            for (int i = 0; i < kTiles; ++i) {
                // The index is taken before the push below, so it names the face about to be
                // added.
                set.faces.push_back((int)faces.size());
                // The origin is the quad's upper left corner, with u running right and v running
                // down. For i = 3, j = 3 it is (1, -1, 0) and the quad reaches (2, -2, 0).
                // Neighbours share their edges, leaving no gaps in the set.
                faces.push_back({Vector3(0, 0, -1), Vector3(-2.0f + i, 2.0f - j, 0.0f), Vector3(1, 0, 0), Vector3(0, -1, 0)});
            }
        // Kept so that both references walk the very faces written to the mesh.
        mFaces = faces;
        test::WriteFacesMesh(mFiles, "tiles.d3dmesh", faces, {set});
        mpScene->Get().mAmbientColor = Color(0.35f, 0.3f, 0.25f, 1.0f);
        mpLight = AddLight("Lamp", Vector3(-2.0f, 1.5f, 3.0f), Color(0.9f, 0.8f, 0.7f, 1.0f), 1.2f, 12.0f);
        // A half angle of 0.25 is a turn of 0.5 radians. It tilts the set against the screen, so
        // depth and lighting vary across it.
        const Quaternion turn = Quaternion::FromAxisHalfAngle(Vector3(0.3f, 1.0f, 0.0f).Normalized(), 0.25f);
        mpTiles = AddMesh("Tiles", "tiles.d3dmesh", Vector3(0.2f, -0.1f, 6.0f), turn);
    }

    // The tile texture as the reference samples it.
    test::ReferenceTexture TileTexture() const
    {
        test::ReferenceTexture texture;
        texture.width = texture.height = kTileTexels;
        texture.bgra.resize(mTexels.size() * 4);
        // On a little-endian machine a word 0xAARRGGBB lies in memory as blue, green, red, alpha,
        // which is the order the reference texture takes, so a plain copy is enough.
        std::memcpy(texture.bgra.data(), mTexels.data(), texture.bgra.size());
        return texture;
    }

    // The reference of the plain road: per vertex, the classic shaders' lighting (half the sum of
    // the ambient colour and the point light's term, clamped, doubled by the texture stage), then
    // the texture, interpolated and filtered by the reference renderer.
    std::vector<uint32_t> PlainReference()
    {
        D3DMesh* mesh = mpTiles->GetMeshHandle().GetPtr();
        const Color setAmbient = mesh->mTriangleSets[0].mAmbientColor;
        const Color& sceneAmbient = mpScene->Get().mAmbientColor;
        const double ambient[3] = {(double)setAmbient.r + sceneAmbient.r, (double)setAmbient.g + sceneAmbient.g,
                                   (double)setAmbient.b + sceneAmbient.b};
        const Transform& place = mpTiles->GetAgent()->mpNode->GetGlobalTransform();
        // The lamp is brought into the agent's space by undoing the translation and then the
        // rotation; the conjugate inverts a unit quaternion. Corners and normals can then stay as
        // BuildTiles made them, and distances are unchanged because no scale is involved.
        const Vector3 lightLocal = place.mRot.Conjugate() * (mpLight->GetWorldPosition() - place.mTrans);
        const ClipMatrix clip = ViewProjection();
        const test::ReferenceTexture texture = TileTexture();
        // The background is the clear colour with full alpha, so pixels no quad covers agree with
        // the frame's empty ones.
        test::ReferenceRenderer reference(mWidth, mHeight, mClear | 0xFF000000u);
        for (const test::BoxFace& face : mFaces) {
            test::ReferenceVertex corners[4];
            for (int k = 0; k < 4; ++k) {
                // Bit 0 of k picks u and bit 1 picks v: corners 0 to 3 are (0,0), (1,0), (0,1) and
                // (1,1).
                const double u = (k & 1) ? 1.0 : 0.0, v = (k & 2) ? 1.0 : 0.0;
                const Vector3 p = face.origin + face.alongU * (float)u + face.alongV * (float)v;
                ToClip(clip, WorldOf(mpTiles->GetAgent(), p), corners[k].position);
                const double lx = (double)lightLocal.x - p.x, ly = (double)lightLocal.y - p.y, lz = (double)lightLocal.z - p.z;
                const double d = std::sqrt(lx * lx + ly * ly + lz * lz);
                const double facing = std::max(0.0, (face.normal.x * lx + face.normal.y * ly + face.normal.z * lz) / d);
                // Falls linearly from 1 at the lamp to 0 at its maximum distance and stays 0
                // beyond. The next line squares it, so at half that distance a quarter of the
                // light is left.
                const double fall = 1.0 - std::min(d / mpLight->mMaxDistance, 1.0);
                const double term = facing * mpLight->mIntensity * fall * fall;
                const double colour[3] = {mpLight->mColor.r * mpLight->mDimmer, mpLight->mColor.g * mpLight->mDimmer,
                                          mpLight->mColor.b * mpLight->mDimmer};
                // The clamp comes before the doubling, so a corner's colour may reach 2 but not
                // more: a sum of 1.4 stays 1.4, while 2.6 is halved to 1.3, clamped to 1 and
                // doubled to 2. Clamping at 1 instead would darken the textured result.
                for (int c = 0; c < 3; ++c)
                    corners[k].colour[c] = 2.0 * std::clamp(0.5 * (colour[c] * term + ambient[c]), 0.0, 1.0);
                corners[k].colour[3] = 1.0;
                corners[k].uv[0] = u;
                corners[k].uv[1] = v;
            }
            // The two triangles share the diagonal from corner 1 to corner 2 and wind the same way
            // round.
            const test::ReferenceVertex first[3] = {corners[0], corners[1], corners[2]};
            const test::ReferenceVertex second[3] = {corners[1], corners[3], corners[2]};
            reference.Triangle(first, &texture);
            reference.Triangle(second, &texture);
        }
        // ExpectMatches asks this copy which pixels lie on edges, so a reference has to be
        // computed before a frame is compared.
        mpReference = std::make_unique<test::ReferenceRenderer>(reference);
        return reference.Pixels();
    }

    // The reference of the effect road: the texture interpolated and filtered by the reference
    // renderer, then per pixel, at the point of the plane the pixel shows, the effects' lighting:
    // the ambient colour plus the point light's colour x intensity x falloff (full within its
    // minimum distance, none beyond its range, linear between) x the cosine towards it, and the
    // highlight of the half vector to the eye raised to 1 / eccentricity^2 in the material's
    // specular colour x reflectivity.
    std::vector<uint32_t> EffectReference()
    {
        const D3DMesh::TriangleSet& set = mpTiles->GetMeshHandle().GetPtr()->mTriangleSets[0];
        const Color& sceneAmbient = mpScene->Get().mAmbientColor;
        const double ambient[3] = {(double)set.mAmbientColor.r + sceneAmbient.r, (double)set.mAmbientColor.g + sceneAmbient.g,
                                   (double)set.mAmbientColor.b + sceneAmbient.b};
        // An eccentricity of 0.35 gives an exponent of about 8.2; a smaller one gives a larger
        // exponent and a tighter highlight.
        const double exponent = 1.0 / std::pow((double)set.mfEccentricity, 2.0);
        const double specular[3] = {(double)set.mSpecularColor.r * set.mfReflectivity,
                                    (double)set.mSpecularColor.g * set.mfReflectivity,
                                    (double)set.mSpecularColor.b * set.mfReflectivity};
        const double radiance[3] = {(double)mpLight->mColor.r * mpLight->mDimmer * mpLight->mIntensity,
                                    (double)mpLight->mColor.g * mpLight->mDimmer * mpLight->mIntensity,
                                    (double)mpLight->mColor.b * mpLight->mDimmer * mpLight->mIntensity};
        const double nearest = mpLight->mMinDistance, range = mpLight->mMaxDistance;
        const Vector3 lamp = mpLight->GetWorldPosition();

        // The filtered texture alone.
        const ClipMatrix clip = ViewProjection();
        const test::ReferenceTexture texture = TileTexture();
        test::ReferenceRenderer reference(mWidth, mHeight, mClear | 0xFF000000u);
        for (const test::BoxFace& face : mFaces) {
            test::ReferenceVertex corners[4];
            for (int k = 0; k < 4; ++k) {
                const double u = (k & 1) ? 1.0 : 0.0, v = (k & 2) ? 1.0 : 0.0;
                ToClip(clip, WorldOf(mpTiles->GetAgent(), face.origin + face.alongU * (float)u + face.alongV * (float)v),
                       corners[k].position);
                // White corners leave the texture's colour unchanged, so the render yields bare
                // texels for the lighting below to multiply.
                for (double& c : corners[k].colour)
                    c = 1.0;
                corners[k].uv[0] = u;
                corners[k].uv[1] = v;
            }
            const test::ReferenceVertex first[3] = {corners[0], corners[1], corners[2]};
            const test::ReferenceVertex second[3] = {corners[1], corners[3], corners[2]};
            reference.Triangle(first, &texture);
            reference.Triangle(second, &texture);
        }

        const Transform& place = mpTiles->GetAgent()->mpNode->GetGlobalTransform();
        // Lighting here is done in world space, unlike PlainReference, so the quads' shared normal
        // is turned with the agent.
        const Vector3 normal = place.mRot * Vector3(0, 0, -1);
        std::vector<uint32_t> pixels = reference.Pixels();
        for (uint32_t y = 0; y < mHeight; ++y)
            for (uint32_t x = 0; x < mWidth; ++x) {
                // Pixels no triangle wrote keep the background; lighting them would change the
                // clear colour.
                if (!reference.Writers()[(size_t)y * mWidth + x])
                    continue;
                Vector3 p;
                // The sample is the pixel's centre. The agent's position can serve as the plane's
                // point because the quads lie at z = 0 in its space.
                if (!PixelOnPlane(x + 0.5, y + 0.5, place.mTrans, normal, &p))
                    continue;
                const double l[3] = {(double)lamp.x - p.x, (double)lamp.y - p.y, (double)lamp.z - p.z};
                const double d = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
                // The vector to the eye is simply -p, which holds only while the camera stands at
                // the world origin.
                const double e[3] = {-(double)p.x, -(double)p.y, -(double)p.z};
                const double de = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
                double h[3];
                // Adding the two unit vectors gives the half vector's direction but not unit
                // length, hence the division by dh further down.
                for (int i = 0; i < 3; ++i)
                    h[i] = l[i] / d + e[i] / de;
                const double dh = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
                const double n[3] = {normal.x, normal.y, normal.z};
                const double cosine = std::clamp((n[0] * l[0] + n[1] * l[1] + n[2] * l[2]) / d, 0.0, 1.0);
                const double half = std::clamp((n[0] * h[0] + n[1] * h[1] + n[2] * h[2]) / dh, 0.0, 1.0);
                // With a minimum distance of 2 and a range of 12, a pixel 7 away gets 0.5. The two
                // outer cases are tested first, so equal distances never reach the division by
                // zero.
                const double falloff = d <= nearest ? 1.0 : d >= range ? 0.0 : std::clamp((range - d) / (range - nearest), 0.0, 1.0);
                const double highlight = std::pow(half, exponent);
                uint32_t& word = pixels[(size_t)y * mWidth + x];
                uint32_t out = 0xFF000000u;
                for (int c = 0; c < 3; ++c) {
                    const double texel = test::Channel(word, 2 - c) / 255.0;  // c: red, green, blue
                    // The highlight is added without the texel or the cosine, so it keeps its own
                    // colour even on dark texels.
                    const double lit = texel * (ambient[c] + radiance[c] * falloff * cosine) +
                                       radiance[c] * falloff * highlight * specular[c];
                    // Adding 0.5 rounds to the nearest step: 0.5 becomes 127.5 and is stored as
                    // 128. Red is shifted by 16, green by 8 and blue by 0.
                    out |= (uint32_t)(std::clamp(lit, 0.0, 1.0) * 255.0 + 0.5) << (8 * (2 - c));
                }
                word = out;
            }
        mpReference = std::make_unique<test::ReferenceRenderer>(reference);
        return pixels;
    }

    // Within 2 per channel but for at most 0.5 % of the pixels, all of them on edges.
    void ExpectMatches(const std::vector<uint32_t>& frame, const std::vector<uint32_t>& expected)
    {
        int beyond = 0, offEdge = 0, drawn = 0;
        for (uint32_t y = 0; y < mHeight; ++y)
            for (uint32_t x = 0; x < mWidth; ++x) {
                const uint32_t a = frame[(size_t)y * mWidth + x], b = expected[(size_t)y * mWidth + x];
                // Counts the reference's pixels that differ from the clear colour, so that two
                // empty pictures cannot pass as a match.
                drawn += (b & 0xFFFFFFu) != mClear;
                int worst = 0;
                // Only the three colour channels are compared; alpha is left out. The worst of
                // them decides for the pixel.
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(test::Channel(a, c) - test::Channel(b, c)));
                if (worst <= 2)
                    continue;
                ++beyond;
                // The counter rises only for pixels off an edge, and the first five are reported
                // one by one. Later ones are still counted for the check at the end.
                if (!mpReference->OnEdge(x, y) && ++offEdge < 6)
                    ADD_FAILURE() << "off an edge at " << x << "," << y << std::hex << ": " << (a & 0xFFFFFFu) << " against "
                                  << (b & 0xFFFFFFu);
            }
        EXPECT_GT(drawn, (int)(mWidth * mHeight / 4));
        // At 128 x 128 this allows 81 of the 16384 pixels.
        EXPECT_LE(beyond, (int)(mWidth * mHeight) / 200);
        EXPECT_EQ(offEdge, 0);
    }

    // Row by row, the texels both written to the texture file and sampled by the references.
    std::vector<uint32_t> mTexels;
    std::vector<test::BoxFace> mFaces;
    // Null until BuildTiles has run; both references read the placement and the material through
    // it.
    RenderObject_Mesh* mpTiles = nullptr;
    // Replaced by each reference method and read by ExpectMatches.
    std::unique_ptr<test::ReferenceRenderer> mpReference;
};

TEST_F(ReferenceFrame, ThePlainRoadMatchesTheReferenceAndRepeatsItself)
{
    ASSERT_NO_FATAL_FAILURE(MakeScene(128, 128, false));
    ASSERT_NO_FATAL_FAILURE(BuildTiles());
    DrawFrame();
    const std::vector<uint32_t> frame = Frame();
    SavePicture(frame, "plain_road_tiles");
    const std::vector<uint32_t> expected = PlainReference();
    SavePicture(expected, "plain_road_tiles_reference");
    ExpectMatches(frame, expected);
    // The repeat is held to equality in every byte, not to the tolerance of 2 allowed against the
    // reference.
    DrawFrame();
    EXPECT_TRUE(Frame() == frame);
}

} // namespace

// The fixture is still visible here, since names in an unnamed namespace can be used through the
// rest of the same source file.
TEST_F(ReferenceFrame, TheEffectRoadMatchesTheReferenceAndRepeatsItself)
{
    ASSERT_NO_FATAL_FAILURE(MakeScene(128, 128, true));
    ASSERT_EQ(test::CurrentQuality().first, 3);
    ASSERT_NO_FATAL_FAILURE(BuildTiles());
    DrawFrame();
    // EffectReference models only the effects' lighting, so the test stops here if the set is not
    // marked as drawn through them.
    ASSERT_TRUE(mpTiles->GetMeshHandle().GetPtr()->mTriangleSets[0].mbUseEffect);
    const std::vector<uint32_t> frame = Frame();
    SavePicture(frame, "effect_road_tiles");
    const std::vector<uint32_t> expected = EffectReference();
    SavePicture(expected, "effect_road_tiles_reference");
    ExpectMatches(frame, expected);
    DrawFrame();
    EXPECT_TRUE(Frame() == frame);
}
