// Writes the seed corpora of the fuzz targets: `fuzz_make_seeds <folder>` fills
// <folder>/<target>/ with a few small inputs for each target added here. Objects are written by
// the engine's own writers, zips by minizip's writer; only the compressed tracks, which the
// engine never writes, are put together by hand.
#include <minizip/zip.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "app/GameLogic.h"
#include "app/SaveGame.h"
#include "AgentCalls.h"
#include "PhysicsTriggerOps.h"
#include "AnimatedTracks.h"
#include "FuzzDevice.h"
#include "FuzzEnvironment.h"
#include "FuzzParts.h"
#include "anim/CompressedKeys.h"
#include "anim/KeyframedValue.h"
#include "anim/SingleValue.h"
#include "propset/PropertySet.h"
#include "propset/RuntimeProperties.h"
#include "render/device/K5Texture.h"
#include "render/device/Font.h"
#include "render/effects/EffectSet.h"
#include "render/effects/K5EffectBinary.h"
#include "core/memory/EngineHeap.h"
#include "platform/d3d/Direct3D.h"
#include "platform/d3d/D3DTypes.h"
#include "audio/SoundData.h"
#include "chore/ActorAgentMapper.h"
#include "chore/PhonemeTable.h"
#include "core/bits/CodeTree.h"
#include "platform/d3dx/D3DXImageFiles.h"
#include "rules/Rules.h"
#include "platform/d3d/D3DFormats.h"
#include "platform/d3dx/D3DXDds.h"
#include "meta/stream/SerializedVersionInfo.h"
#include "resources/files/FileMemory.h"
#include "support/ArchiveFixture.h"
#include "support/HarborProject.h"
#include "support/MetaStreamHarness.h"
#include "support/SceneBuilder.h"
#include "support/VertexStreamWriter.h"
#include "support/MeshFileWriter.h"
#include "render/device/K5IndexBuffer.h"
#include "render/device/K5VertexBuffer.h"
#include "render/objects/D3DMesh.h"

namespace {

using fuzz::Bytes;

// Set once in main, before the first generator runs; Save builds each path from it. gWritten
// counts calls of Save, so two seeds saved under the same target and name would count twice and
// leave one file.
std::filesystem::path gOut;
int gWritten = 0;

// Writes one seed as <gOut>/<target>/<name>. The name is joined to the folder as it is, so it must
// not hold a slash: just the target's folder is created here, not deeper ones. Names derived from
// type names are cleaned of such characters before they get here.
void Save(const char* target, const std::string& name, const Bytes& bytes)
{
    std::filesystem::path folder = gOut / target;
    // Does nothing when the folder is already there, so the generators need not care which of them
    // writes to a target first.
    std::filesystem::create_directories(folder);
    // Truncating makes a second run replace a seed of the same name. Seeds that are no longer
    // generated stay in the folder, since nothing here clears it.
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ++gWritten;
}

// Joins the pieces end to end with no lengths or separators between them. A target that has to
// split its input again needs fuzz::JoinParts instead.
Bytes Concat(std::initializer_list<Bytes> pieces)
{
    Bytes out;
    for (const Bytes& p : pieces)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Appends the low 16 bits, low byte first; higher bits are dropped without notice. The 1152 bytes
// of vertices in RasterDrawInput, 0x0480, become 80 04.
void PutU16(Bytes& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// Appends four bytes, low byte first, whatever the byte order of the machine: 0x80FF2010 becomes
// 10 20 FF 80.
void PutU32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

using fuzz::PutFloat;

// Reads four bytes as a word, low byte first. There is no range check, so at + 3 must lie inside
// the bytes. Each byte is widened to uint32_t before its shift, because a plain byte would be
// promoted to a signed int and a shift by 24 could run into its sign bit.
uint32_t WordAt(const Bytes& bytes, size_t at)
{
    return uint32_t(bytes[at]) | (uint32_t(bytes[at + 1]) << 8) | (uint32_t(bytes[at + 2]) << 16) |
           (uint32_t(bytes[at + 3]) << 24);
}

// The counterpart of WordAt: overwrites four bytes in place. The length does not change, so
// offsets worked out before the call still hold after it. The same precondition applies, at + 3
// must be inside.
void SetWordAt(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// A whole stream file holding the object, as MetaStream::Close writes it.
Bytes WriteObject(void* object, MetaClassDescription* type, bool blocked)
{
    // The type comes in as a description and not as a template argument, so the same path serves
    // Write<T> and the loop over the registered types, where the type is known at run time and the
    // object is a plain pointer.
    return test::WriteStream(
        [&](MetaStream& s) { Meta::PerformOperation(object, type, nullptr, eMetaOpSerialize, &s); }, blocked);
}

template <class T>
Bytes Write(T& object, bool blocked)
{
    // The description is looked up from the static type T. An object passed through a reference to
    // a base type would be written as that base.
    return WriteObject(&object, GetMetaClassDescription<T>(), blocked);
}

// A stream file with raw bytes as its body and no types.
Bytes RawStream(const Bytes& body)
{
    return test::WriteStream([&](MetaStream& s) { s.WriteData(body.data(), uint32_t(body.size())); }, false);
}

// ---- Version records ----

// A version record file for the layout, as a tool writes it: the newer form that names types by
// Symbol.
Bytes VersionRecord(const SerializedVersionInfo& info)
{
    return test::WriteStream(
        [&](MetaStream& s) {
            test::PutWord(s, 0xFFFFFFFFu);
            test::PutWord(s, 1);
            // The 64-bit CRC goes out as two words, low half first. SetTableCrc reads the symbols
            // of a stream's type table in the same order.
            test::PutWord(s, uint32_t(info.mTypeSymbol.mCrc64));
            test::PutWord(s, uint32_t(info.mTypeSymbol.mCrc64 >> 32));
            test::PutWord(s, info.mVersionCrc);
            test::PutWord(s, info.mSize);
            // The flag is one text character, '0' or '1', not a binary 0 or 1; the length of 1
            // keeps the string's terminator out of the file.
            s.WriteData(info.mbBlocked ? "1" : "0", 1);
            test::PutWord(s, uint32_t(info.mMembers.size()));
            // Each member is taken by copy, so nothing done to the name while it is serialized can
            // reach the caller's const record. The fields of a member do not follow the order of
            // the type's own fields above: here the version CRC comes last, after the size and the
            // flag, while for the type it stands before them.
            for (SerializedVersionMemberDesc m : info.mMembers) {
                s.SerializeString(m.mName);
                test::PutWord(s, uint32_t(m.mTypeSymbol.mCrc64));
                test::PutWord(s, uint32_t(m.mTypeSymbol.mCrc64 >> 32));
                test::PutWord(s, m.mSize);
                s.WriteData(m.mbBlocked ? "1" : "0", 1);
                test::PutWord(s, m.mVersionCrc);
            }
        },
        false);
}

// An unblocked stream file whose type table lists the type with another version CRC.
void SetTableCrc(Bytes& file, MetaClassDescription* type, uint32_t crc)
{
    // Patches the type table of a finished file in place. The table's count is the word at byte 4
    // and its entries start at byte 8. A type that is listed gets the new CRC; if it is not
    // listed, the file stays as it was and no error is reported, so callers must make sure that
    // the type was written.
    uint32_t count = WordAt(file, 4);
    for (uint32_t i = 0; i < count; ++i) {
        // An entry is 12 bytes: the type's symbol in two words, low half first, then the version
        // CRC. Entry 2 therefore starts at 8 + 2 * 12 = 32 and its CRC is at 40.
        size_t at = 8 + size_t(i) * 12;
        uint64_t symbol = uint64_t(WordAt(file, at)) | (uint64_t(WordAt(file, at + 4)) << 32);
        if (symbol == type->mTypeSymbol.mCrc64)
            SetWordAt(file, at + 8, crc);
    }
}

// The current layout of the type under another CRC.
SerializedVersionInfo OldLayout(MetaClassDescription* type, uint32_t crc)
{
    // A copy, so the CRC can be changed without touching the layout the engine holds for the type.
    // The result has to carry the same CRC as the one given to SetTableCrc, or the record would
    // not belong to the file it is joined with.
    SerializedVersionInfo info = *type->GetSerializedVersionInfo();
    info.mVersionCrc = crc;
    return info;
}

// Fills the table with one entry that names an animation and one that names a chore, with a
// positive and a negative priority, so that both handles of AnimOrChore and both signs are stored.
// The seeds of version_records, actor_map and registered_types are built from it, so a change here
// alters all three corpora.
void FillTable(PhonemeTable& table)
{
    table.mName = "lips";
    PhonemeTable::PhonemeEntry& aa = table.mAnimations[Symbol("AA")];
    aa.mAnimation.mhAnim = Handle<Animation>("talk_aa.anm");
    aa.mRelativePriority = 7;
    PhonemeTable::PhonemeEntry& ee = table.mAnimations[Symbol("EE")];
    ee.mAnimation.mhChore = Handle<Chore>("talk_ee.chore");
    ee.mRelativePriority = -2;
}

// Fills two rules: "door" with flat groups for conditions, actions and else, and "lamp" with a
// group nested in its actions. Callers fetch "door" with GetRule and dereference the result at
// once, so the rule must keep that name. The seeds of rules_file, version_records and
// registered_types depend on this content.
void FillRules(Rules& rules)
{
    Rule* door = rules.AddRule("door");
    door->mAgentCategory = "guards";
    door->mFlags.Set(Rule::eDeactivateAfterActions);
    // The rule was added just above, so this call has to bring the item into being; its result is
    // used without a check.
    LogicGroup::LogicItem* logic = door->mConditions.GetItem("", true);
    logic->SetKeyValue(Symbol("Door Open"), true);
    logic->SetKeyValue(Symbol("Name"), String("hall"));
    // The negation list is keyed by the same symbol as the value set above, so of the two
    // conditions in this item "Name" is negated and "Door Open" is not.
    logic->mKeyNegateList[Symbol("Name")] = true;
    door->mConditions.GetItem("Guard", true)->SetKeyValue(Symbol("Speed"), 1.5f);
    door->mConditions.mOperator = 2;
    door->mActions.GetItem("", true)->SetKeyValue(Symbol("Count"), 3);
    door->mElse.GetItem("", true)->SetKeyValue(Symbol("Count"), 4);
    door->mElse.mName = "else";
    Rule* lamp = rules.AddRule("lamp");
    // The nested group hangs below mActions and gets its item directly, while the actions group of
    // "lamp" itself holds no item of its own.
    LogicGroup* sub = lamp->mActions.mLogicGroups.AddDefaultElement();
    sub->GetItem("", true)->SetKeyValue(Symbol("Door Open"), false);
    sub->mName = "sub";
    rules.SetLogicProps(GetGameLogicProps());
}

void MakeVersionRecordSeeds()
{
    MetaClassDescription* tableType = GetMetaClassDescription<PhonemeTable>();
    MetaClassDescription* entryType = GetMetaClassDescription<PhonemeTable::PhonemeEntry>();
    // XOR with a constant other than zero cannot give the same number back, so the altered CRC
    // surely differs from the current one, even after a change to the type has moved that CRC. The
    // two constants differ so that the two types do not get the same change.
    const uint32_t tableCrc = tableType->GetSerializedVersionInfo()->mVersionCrc ^ 0x5A5A;
    const uint32_t entryCrc = entryType->GetSerializedVersionInfo()->mVersionCrc ^ 0x1234;

    // The table's layout under an older CRC: one record, members as they are now.
    PhonemeTable table;
    FillTable(table);
    // The same bytes serve the first two seeds. They are patched step by step, so the order of the
    // patches and the saves decides what each seed holds. Unblocked, as SetTableCrc needs it.
    Bytes file = Write(table, false);
    SetTableCrc(file, tableType, tableCrc);
    // The file's table and the record are given the same tableCrc; that is what ties the record to
    // the file.
    Save("version_records", "table_same_members", fuzz::JoinParts({file, VersionRecord(OldLayout(tableType, tableCrc))}));

    // Both the table and its entries changed: two records, asked for in that order.
    SetTableCrc(file, entryType, entryCrc);
    // The file still carries the altered CRC of the table from the seed before, and the entry's
    // has just been added to it, so both types now differ from their current layout and each needs
    // its own record.
    Save("version_records", "table_and_entry",
         fuzz::JoinParts({file, VersionRecord(OldLayout(tableType, tableCrc)),
                          VersionRecord(OldLayout(entryType, entryCrc))}));

    // An entry whose priority was once a float: the member's type changed and is converted.
    PhonemeTable::PhonemeEntry entry;
    entry.mAnimation.mhAnim = Handle<Animation>("walk.anm");
    float priority = 3.5f;
    // The entry is written member by member, because the engine's writer for the type can produce
    // just its current form. The bytes are the animation pair in a block, then the float, then one
    // more word, and the record built below has to describe them in exactly this order.
    Bytes entryFile = test::WriteStream(
        [&](MetaStream& s) {
            // Puts the entry type into the stream's type table, which writing the members one by
            // one does not do for the enclosing type. SetTableCrc below has to find it there in
            // order to change its CRC.
            s.AddVersion(entryType->GetSerializedVersionInfo());
            MetaClassDescription* animType = GetMetaClassDescription<AnimOrChore>();
            s.BeginBlock();
            Meta::PerformOperation(&entry.mAnimation, animType, nullptr, eMetaOpSerialize, &s);
            s.EndBlock();
            Meta::PerformOperation(&priority, GetMetaClassDescription<float>(), nullptr, eMetaOpSerialize, &s);
            test::PutWord(s, 77); // a member the type no longer has
        },
        false);
    SetTableCrc(entryFile, entryType, entryCrc);
    SerializedVersionInfo old = OldLayout(entryType, entryCrc);
    MetaClassDescription* floatType = GetMetaClassDescription<float>();
    // Finds the member by its name. If mRelativePriority were renamed, the loop would change
    // nothing, and the record would describe the current type while the file holds the bytes of a
    // float.
    for (SerializedVersionMemberDesc& m : old.mMembers) {
        if (m.mName == "mRelativePriority") {
            // The type and its version CRC are replaced, while the size and the blocked flag stay
            // those of the current member. Changing the symbol alone would leave the CRC of the
            // old type beside the new one.
            m.mTypeSymbol = floatType->mTypeSymbol;
            m.mVersionCrc = floatType->GetSerializedVersionInfo()->mVersionCrc;
        }
    }
    // Describes the trailing word 77 of the file. It is appended last because the word was written
    // last; a different place in the list would make a reader take the wrong bytes for each member
    // after it. Its version CRC keeps the default value.
    SerializedVersionMemberDesc gone;
    gone.mName = "mGone";
    gone.mTypeSymbol = GetMetaClassDescription<int>()->mTypeSymbol;
    gone.mSize = 4;
    old.mMembers.push_back(gone);
    Save("version_records", "entry_member_changed", fuzz::JoinParts({entryFile, VersionRecord(old)}));

    // A rule under an older CRC, its logic groups current.
    Rules rules;
    FillRules(rules);
    MetaClassDescription* ruleType = GetMetaClassDescription<Rule>();
    // Adding one to an unsigned number always gives a different one, also when it wraps from
    // 0xFFFFFFFF to 0.
    const uint32_t ruleCrc = ruleType->GetSerializedVersionInfo()->mVersionCrc + 1;
    Bytes ruleFile = Write(*rules.GetRule("door"), false);
    SetTableCrc(ruleFile, ruleType, ruleCrc);
    Save("version_records", "rule_same_members", fuzz::JoinParts({ruleFile, VersionRecord(OldLayout(ruleType, ruleCrc))}));
}

// ---- Rules, actor maps, phoneme tables ----

void MakeRulesSeeds()
{
    Rules rules;
    FillRules(rules);
    Save("rules_file", "filled_plain", Write(rules, false));
    Save("rules_file", "filled_blocked", Write(rules, true));
    Rules nested;
    Rule* deep = nested.AddRule("deep");
    // Walks down one level per pass: a child group is added to the current one, becomes the
    // current one and gets its item. Level 0 thus sits one step below the conditions, level 1 two
    // and level 2 three, and the conditions group at the top has no item itself.
    LogicGroup* group = &deep->mConditions;
    for (int i = 0; i < 3; ++i) {
        group = group->mLogicGroups.AddDefaultElement();
        group->GetItem("", true)->SetKeyValue(Symbol("Level"), i);
    }
    // A rule that is left exactly as AddRule makes it, stored next to the deep one.
    nested.AddRule("empty");
    Save("rules_file", "nested_plain", Write(nested, false));
}

void MakeActorMapSeeds()
{
    ActorAgentMapper map;
    map.mActorAgentMap.SetKeyValue(Symbol("Guy"), String("guy_agent"));
    map.mActorAgentMap.SetKeyValue(Symbol("Gal"), String("gal_agent"));
    map.mActorAgentMap.AddParent(Handle<PropertySet>("actors_base.prop"), false);
    // The two collections overlap in part: "Guy" is in the map and among the action actors, "Gal"
    // is just in the map, and "Extra" is an action actor without an agent in the map.
    map.mActionActors.insert("Guy");
    map.mActionActors.insert("Extra");
    Save("actor_map", "map_plain", Write(map, false));
    Save("actor_map", "map_blocked", Write(map, true));
    // The phoneme table goes into the same corpus folder as the mapper, so that folder holds
    // stored objects of two different types.
    PhonemeTable table;
    FillTable(table);
    Save("actor_map", "table_plain", Write(table, false));
    Save("actor_map", "table_blocked", Write(table, true));
}

// ---- Zip directories ----

Bytes MakeZip(const std::vector<std::pair<std::string, std::string>>& members, bool deflate, const char* comment)
{
    // Must be a writable array and not a pointer to a literal: mkstemp replaces the six X
    // characters in place with the unique part, and the later calls use the path it leaves here.
    char path[] = "/tmp/qv_fuzz_seed_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return {};
    // The descriptor was needed just to reserve a unique name. The zip writer opens the file by
    // its path, so the descriptor is closed first.
    close(fd);
    zipFile zip = zipOpen(path, APPEND_STATUS_CREATE);
    for (const auto& [name, text] : members) {
        // All fields zero, the date among them, so the archive carries no time of its making and
        // the same members give the same bytes in each run.
        zip_fileinfo info = {};
        zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, deflate ? Z_DEFLATED : 0,
                            deflate ? Z_DEFAULT_COMPRESSION : 0);
        // An empty member is opened and closed without a write, which leaves an entry of size
        // zero. The folder entry "data/" and the file "empty.txt" are made this way.
        if (!text.empty())
            zipWriteInFileInZip(zip, text.data(), unsigned(text.size()));
        zipCloseFileInZip(zip);
    }
    // Closing writes the central directory and the closing record with the comment, so the file
    // can be read back just after this. A null comment leaves the comment empty.
    zipClose(zip, comment);
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as the declaration
    // of a function. The whole file is copied here, so the temporary file can be removed right
    // after.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path);
    return bytes;
}

void MakeZipSeeds()
{
    // Members stored without compression, among them a folder entry and a file below that folder.
    Save("zip_directory", "stored", MakeZip({{"readme.txt", "plain text member\n"}, {"data/", ""},
                                             {"data/level.prop", "not really a prop"}}, false, nullptr));
    // Three hundred equal letters compress well, so the stored and the plain size of the first
    // member are far apart. The second has mixed case and two folder levels in its name, the third
    // has no content, and the archive ends with a comment.
    Save("zip_directory", "deflated",
         MakeZip({{"a.txt", std::string(300, 'a')}, {"Sub/Dir/B.TXT", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"},
                  {"empty.txt", ""}}, true, "a comment"));
    std::vector<std::pair<std::string, std::string>> many;
    // Ten members whose names, lengths and letters all differ: member 3 is "m3.txt" with 23 times
    // the letter 'd'. Data read from the wrong member would show by its length as well as by its
    // letter.
    for (int i = 0; i < 10; ++i)
        many.push_back({"m" + std::to_string(i) + ".txt", std::string(size_t(20 + i), char('a' + i))});
    Save("zip_directory", "more_than_the_pool", MakeZip(many, true, nullptr));
}

// ---- Code tables ----

Bytes CodeTreeSeed(const std::vector<std::pair<uint64_t, int32_t>>& leaves, const std::vector<size_t>& message)
{
    // Builds a tree from the leaves, writes its table and appends a message coded with that tree.
    // The numbers in the message are positions in the list of leaves, not keys, so each must be
    // below leaves.size(); neither the index nor the leaf that is found is checked.
    SymbolCodeTree tree;
    for (const auto& [key, frequency] : leaves)
        tree.AddFrequency(key, frequency);
    // The codes depend on all the frequencies together, so the tree is built after the last one is
    // added and before the table is written or a leaf is asked for its code.
    tree.Build();
    FileMemory file;
    tree.WriteTable(&file);
    Bytes out(size_t(file.GetSize()));
    // Writing leaves the position at the end of the table; without going back to the start the
    // read would find nothing.
    file.Seek(0, FileInterface::kSeekStart);
    file.Read(out.data(), int(out.size()));
    // The message: each leaf's code, first branch first, packed least significant bit first.
    Bytes bits;
    uint32_t at = 0;
    for (size_t index : message) {
        CodeTree::Node* leaf = tree.FindLeaf(leaves[index].first);
        // The bit position runs on from one code to the next, so codes are not aligned to bytes. A
        // code of three bits with the value 5 that begins at bit 6 sets bit 6, leaves bit 7 clear
        // and sets bit 0 of the next byte. At most 32 bits are taken from each code.
        for (int32_t i = 0; i < leaf->mCodeLength && i < 32; ++i, ++at) {
            // A zero byte is added when the first bit that belongs to it comes up, so the message
            // is no longer than its bits need and the unused high bits of its last byte are zero.
            if (at / 8 >= bits.size())
                bits.push_back(0);
            if ((leaf->mCode >> i) & 1)
                bits[at / 8] |= uint8_t(1u << (at % 8));
        }
    }
    return Concat({out, bits});
}

void MakeCodeTreeSeeds()
{
    // Read through the list of leaves, the message 0, 1, 0, 2, 3, 0, 1 says walk, run, walk, idle,
    // jump, walk, run. Two leaves share the lowest frequency, which makes a tie for the builder.
    Save("code_tree", "four_symbols",
         CodeTreeSeed({{Symbol("walk").mCrc64, 5}, {Symbol("run").mCrc64, 3}, {Symbol("idle").mCrc64, 1},
                       {Symbol("jump").mCrc64, 1}},
                      {0, 1, 0, 2, 3, 0, 1}));
    // The edge case of a table with a single leaf, where there is no second symbol to tell it
    // from.
    Save("code_tree", "one_symbol", CodeTreeSeed({{42, 9}}, {0, 0, 0}));
    std::vector<std::pair<uint64_t, int32_t>> squares;
    std::vector<size_t> message;
    for (int i = 0; i < 24; ++i) {
        // The multiplier is odd, so multiplying modulo 2 to the 64 keeps the 24 keys distinct
        // while it spreads them over all 64 bits; the first key is 0. The frequencies are 1, 2, 5,
        // 10 and so on up to 23 * 23 + 1 = 530, which makes them very uneven, and the message uses
        // each leaf once.
        squares.push_back({uint64_t(i) * 0x9E3779B97F4A7C15ull, i * i + 1});
        message.push_back(size_t(i));
    }
    Save("code_tree", "squares", CodeTreeSeed(squares, message));
    Bytes fields;
    PutU32(fields, 0);
    for (uint8_t b : {1, 7, 32, 33, 0, 12, 90, 5, 31, 200, 3})
        fields.push_back(b);
    Save("code_tree", "no_table_fields", fields);
}

// ---- Animated values ----

Bytes TrackInput(uint8_t selector, uint32_t blockSize, const Bytes& file)
{
    // The head is three bytes: the selector, then the block size with its low byte first, so 64
    // becomes 40 00. A block size above 65535 would lose its upper bits. The stream file follows
    // without a length and takes the rest of the input.
    Bytes out = {selector, uint8_t(blockSize), uint8_t(blockSize >> 8)};
    return Concat({out, file});
}

template <class T>
Bytes Keyframed(const std::vector<std::pair<float, T>>& keys, bool blocked)
{
    KeyframedValue<T> value;
    value.mName = Symbol("track");
    // The counter is taken modulo 5 and then raised, so the keys get the tangent modes 1, 2, 3, 4,
    // 0, 1 and so on. A track needs at least five keys to contain mode 0.
    int mode = 1;
    for (const auto& [time, v] : keys) {
        auto* sample = value.mSamples.AddDefaultElement();
        sample->mTime = time;
        sample->mValue = v;
        sample->mTangentMode = mode++ % 5;
    }
    return Write(value, blocked);
}

void MakeAnimatedValueSeeds()
{
    using namespace fuzz;
    // The keyframed and single-value tracks pass a block size of 0; the hand-made compressed
    // tracks further down pass one that is larger than their body.
    Save("animated_values", "keyframed_float",
         TrackInput(TrackSelector(kGroupFloat, kTrackKeyframed), 0,
                    Keyframed<float>({{0.0f, 1.0f}, {0.5f, 2.0f}, {1.0f, -1.0f}, {2.0f, 4.0f}}, false)));
    Save("animated_values", "keyframed_vector3",
         TrackInput(TrackSelector(kGroupVector3, kTrackKeyframed), 0,
                    Keyframed<Vector3>({{0.0f, Vector3(1, 2, 3)}, {1.0f, Vector3(4, 5, 6)}}, true)));
    Save("animated_values", "keyframed_quaternion",
         TrackInput(TrackSelector(kGroupQuaternion, kTrackKeyframed), 0,
                    Keyframed<Quaternion>({{0.0f, Quaternion(0, 0, 0, 1)}, {1.0f, Quaternion(0, 1, 0, 0)}}, false)));
    Save("animated_values", "keyframed_string",
         TrackInput(TrackSelector(kGroupString, kTrackKeyframed), 0,
                    Keyframed<String>({{0.0f, String("a")}, {3.0f, String("bc")}}, false)));
    Save("animated_values", "keyframed_sound",
         TrackInput(TrackSelector(kGroupSoundHandle, kTrackKeyframed), 0,
                    Keyframed<Handle<SoundData>>({{0.0f, Handle<SoundData>("step.wav")}}, false)));
    SingleValue<Color> color;
    color.mValue = Color(0.5f, 0.25f, 1.0f, 1.0f);
    Save("animated_values", "single_color",
         TrackInput(TrackSelector(kGroupColor, kTrackSingle), 0, Write(color, false)));

    // Compressed keys: count, values, tangent bytes, the length-prefixed time block.
    Bytes times = {0x08, 0xE0};
    Bytes floats;
    // The body built here is 27 bytes long: 2 for the count, 5 * 4 for the floats, 2 for the
    // tangents, 1 for the length of the time block and 2 for the times. The count must agree with
    // the number of floats, since nothing else marks where they end.
    PutU16(floats, 5);
    for (float v : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f})
        PutFloat(floats, v);
    floats.insert(floats.end(), {0x1B, 0x02, uint8_t(times.size())});
    floats.insert(floats.end(), times.begin(), times.end());
    Save("animated_values", "compressed_float",
         TrackInput(TrackSelector(kGroupFloat, kTrackCompressed), 64, RawStream(floats)));
    Bytes texts;
    PutU16(texts, 2);
    for (const char* text : {"ab", "c"}) {
        // Each string is its length as a word and then its characters without a terminator, so
        // "ab" takes 6 bytes and "c" takes 5. With the count, one tangent byte and the time block
        // the body comes to 17 bytes.
        PutU32(texts, uint32_t(std::strlen(text)));
        texts.insert(texts.end(), text, text + std::strlen(text));
    }
    texts.insert(texts.end(), {0x04, uint8_t(times.size())});
    texts.insert(texts.end(), times.begin(), times.end());
    Save("animated_values", "compressed_string",
         TrackInput(TrackSelector(kGroupString, kTrackCompressed), 32, RawStream(texts)));
    // A packed track: the key block (key count in its first 14 bits) and the time block.
    Bytes packed = {6, 0x03, 0x00, 0x11, 0x22, 0x33, 0x44, uint8_t(times.size())};
    // The leading 6 is the length of the key block after it, 03 00 11 22 33 44, and the byte just
    // before the times is the length of the time block in the same way. Adding bytes to the key
    // block means raising the 6.
    packed.insert(packed.end(), times.begin(), times.end());
    Save("animated_values", "packed_vector3", TrackInput(kTrackPackedVector3, 32, RawStream(packed)));
}

// ---- Every registered type ----

// The input for one object: the type's place among the stored types, then the body of the
// object as its writer writes it. Empty (and reported) when the type is not among them.
Bytes TypeInput(void* object, MetaClassDescription* type)
{
    // A seed names its type by the place in this list. When a type is added to the list or the
    // order changes, seeds written earlier stand for other types, so the corpus has to be made
    // again with the same list that the target uses.
    const std::vector<MetaClassDescription*>& types = fuzz::StorableTypes();
    const auto at = std::find(types.begin(), types.end(), type);
    if (at == types.end()) {
        std::fprintf(stderr, "registered_types: %s is not a stored type\n", type->mpTypeInfoName);
        return {};
    }
    const size_t i = size_t(at - types.begin());
    // Two bytes of index, low byte first, so type 300 is 2C 01. Just the body of the stream is
    // kept, which leaves the object's bytes right behind the index. The object is written
    // unblocked.
    return Concat({Bytes{uint8_t(i), uint8_t(i >> 8)}, test::StreamBody(WriteObject(object, type, false))});
}

template <class T>
void SaveTypeInput(const std::string& name, T& object)
{
    const Bytes input = TypeInput(&object, GetMetaClassDescription<T>());
    // An empty result means that the type is not in the list, which TypeInput has already
    // reported; skipping it keeps an input without an index out of the corpus.
    if (!input.empty())
        Save("registered_types", name, input);
}

// Filled objects of the types with the deepest stored forms (containers with elements, nested
// sets, parents, logic groups, image levels, glyph tables, scene records), and the default
// objects with the largest stored forms; the fuzzer finds the other types by their number.
void MakeRegisteredTypeSeeds()
{
    PropertySet set;
    set.SetKeyValue(Symbol("name"), String("seed"));
    set.SetKeyValue(Symbol("count"), 3);
    set.SetKeyValue(Symbol("at"), Vector3(1.0f, 2.0f, 3.0f));
    set.SetKeyValue(Symbol("tint"), Color(0.5f, 0.25f, 1.0f, 1.0f));
    // The parent is created as a runtime set first, so the handle stored in the set names one that
    // exists while the seed is written.
    set.AddParent(GetOrCreateRuntimePropertySet("seed_parent.prop"), false);
    SaveTypeInput("property_set", set);

    PhonemeTable table;
    FillTable(table);
    SaveTypeInput("phoneme_table", table);

    Rules rules;
    FillRules(rules);
    SaveTypeInput("rules", rules);
    SaveTypeInput("rule", *rules.GetRule("door"));

    ActorAgentMapper map;
    map.mActorAgentMap.SetKeyValue(Symbol("Guy"), String("guy_agent"));
    map.mActionActors.insert("Guy");
    SaveTypeInput("actor_map", map);

    KeyframedValue<Vector3> track;
    track.mName = Symbol("track");
    for (int i = 0; i < 3; ++i) {
        auto* sample = track.mSamples.AddDefaultElement();
        sample->mTime = float(i);
        sample->mValue = Vector3(float(i), 1.0f, -1.0f);
        sample->mTangentMode = i;
    }
    SaveTypeInput("keyframed_vector3", track);

    // One agent that hangs from "second", for which this record holds no entry. The save_game
    // seeds, in contrast, store both ends of the attachment.
    SaveGame record;
    record.mLuaDoFile = "game.lua";
    SaveGame::AgentInfo agent;
    agent.mAgentName = "first";
    agent.mbAttached = true;
    agent.mAttachedToAgent = "second";
    agent.mAttachedToNode = Symbol("hand");
    record.mAgentInfo.Add(agent);
    record.mRuntimePropNames.insert(String("state.prop"));
    SaveTypeInput("save_game", record);

    K5Texture texture;
    texture.mName = "seed.d3dtx";
    // Compression runs just when the surface could be made; otherwise the texture is still saved,
    // without the compressed picture.
    if (texture.CreateWithFormat(8, 8, os::d3d::D3DFMT_X8R8G8B8))
        texture.CompressToDXT();
    SaveTypeInput("texture", texture);

    Font font;
    for (int i = 0; i < 4; ++i) {
        Font::GlyphInfo glyph;
        glyph.mTexturePage = 0;
        glyph.mGlyph = TRect<float>(float(i), float(i + 1), 0.0f, 8.0f);
        font.mGlyphInfo.Add(glyph);
    }
    // Room for the one page is made before it is added, and the new element is filled through the
    // returned pointer at once. The four glyphs above all name page 0, the page made here.
    font.mTexturePages.Reallocate(1);
    font.mTexturePages.AddDefaultElement()->CreateSolidColor(Color(1.0f, 1.0f, 1.0f, 1.0f));
    SaveTypeInput("font", font);

    test::SceneBuilder scene("fuzz.scene");
    test::AddHarborRecords(scene);
    scene.AddReference("other.scene");
    SaveTypeInput("scene", scene.Get());

    const std::vector<MetaClassDescription*>& types = fuzz::StorableTypes();
    std::vector<std::pair<MetaClassDescription*, Bytes>> defaults;
    for (MetaClassDescription* type : types) {
        // Each type makes its own default object, and types that return none are left out. The
        // same description also has to delete the object, since just the description knows the
        // real type behind the void pointer.
        void* object = type->New();
        if (!object)
            continue;
        // The input holds the object's bytes by value, so the object can be deleted straight after
        // this.
        defaults.push_back({type, TypeInput(object, type)});
        type->Delete(object);
    }
    // Largest first. The sort is stable, so types with inputs of the same size keep their order in
    // the type list, and the six chosen below are the same in each run over the same types.
    std::stable_sort(defaults.begin(), defaults.end(),
                     [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
    for (size_t n = 0; n < defaults.size() && n < 6; ++n) {
        std::string name = "default_";
        // Turns the type's name into a usable file name: each character other than a letter or
        // digit becomes an underscore, so a type called "Map<int>" would give "default_Map_int_".
        // The cast to unsigned char is needed because isalnum is undefined for negative values. A
        // null name ends the loop at once.
        for (const char* c = defaults[n].first->mpTypeInfoName; c && *c; ++c)
            name += std::isalnum((unsigned char)*c) ? *c : '_';
        Save("registered_types", name, defaults[n].second);
    }
}

// ---- Resource archives ----

// Archives in the forms readers meet: plain and chunked data, enciphered, with a code table,
// with folders, and an incompressible short last chunk.
void MakeArchiveSeeds()
{
    auto files = [] {
        return std::vector<std::pair<std::string, std::vector<uint8_t>>>{
            {"a.prop", test::MakeBytes(300, 1, true)},
            {"b.lenc", test::MakeBytes(70, 2, false)},
            {"c.txt", test::MakeBytes(2000, 3, true)}};
    };
    test::ArchiveSpec plain;
    plain.files = files();
    Save("archive", "plain", test::BuildArchiveBytes(plain));

    // The forms build on each other by copy: chunked starts from plain, and enciphered from
    // chunked, so it keeps the 1 KiB chunks and the folders. The code-table and version 5 forms
    // start again from plain. A change to plain.files reaches all five.
    test::ArchiveSpec chunked = plain;
    chunked.dataMode = 2;
    // The three files hold 300 + 70 + 2000 = 2370 bytes together, more than two chunks of 1 KiB,
    // so the data spans several chunks and a file can cross from one into the next.
    chunked.chunkKiB = 1;
    chunked.packWhenItFits = true;
    chunked.folders = {"Pack\\", "Pack\\default\\"};
    Save("archive", "chunked", test::BuildArchiveBytes(chunked));

    test::ArchiveSpec enciphered = chunked;
    enciphered.encrypted = true;
    Save("archive", "enciphered", test::BuildArchiveBytes(enciphered));

    test::ArchiveSpec coded = plain;
    coded.codeTree = true;
    coded.codeTable = {{0x1234, 5}, {0x5678, 1}, {0x9abc, 2}};
    Save("archive", "code_table", test::BuildArchiveBytes(coded));

    test::ArchiveSpec old = plain;
    old.version = 5;
    Save("archive", "version_5", test::BuildArchiveBytes(old));
}

// ---- Meta streams ----

// The records the meta-stream target reads: an int, a string, a Symbol and a float, then a block
// holding a string and three bytes; blocked and unblocked.
void MakeMetaStreamSeeds()
{
    for (bool blocked : {false, true}) {
        Bytes file = test::WriteStream(
            [](MetaStream& s) {
                // The four records differ in each pass except for the Symbol and the block: the
                // words are 0, 7, 14 and 21 and the weights 0, 0.5, 1 and 1.5. The target reads
                // the fields in this order, so the two sides have to be changed together.
                for (int i = 0; i < 4; ++i) {
                    test::PutWord(s, uint32_t(i * 7));
                    test::PutText(s, "record " + std::to_string(i));
                    test::PutSymbol(s, Symbol("key"));
                    float weight = 0.5f * i;
                    s.WriteData(&weight, 4);
                    s.BeginBlock();
                    test::PutText(s, "inner");
                    // Three bytes without a length in front, unlike the text before them; the
                    // reader has to know the number.
                    s.WriteData("xyz", 3);
                    s.EndBlock();
                }
            },
            blocked);
        Save("meta_stream", blocked ? "blocked" : "unblocked", file);
    }
}

// ---- Property-set files ----

// A set with values of several types and a parent, as the engine saves it.
void MakePropFileSeeds()
{
    PropertySet set;
    set.SetKeyValue(Symbol("name"), String("seed"));
    set.SetKeyValue(Symbol("count"), 3);
    set.SetKeyValue(Symbol("scale"), 1.5f);
    set.SetKeyValue(Symbol("on"), true);
    // The set is saved in stages. The first two seeds hold the same four values in the two stream
    // forms, and the parent is added just after them, so the third seed is the first one plus a
    // parent.
    Save("prop_file", "values", Write(set, true));
    Save("prop_file", "values_unblocked", Write(set, false));
    set.AddParent(GetOrCreateRuntimePropertySet("seed_parent.prop"), false);
    Save("prop_file", "with_parent", Write(set, true));
}

// ---- Save games ----

// Part A as the engine writes it: the record, one set per name, the reserved bytes.
Bytes SavePartA(SaveGame& record, const std::vector<PropertySet*>& sets, bool blocked)
{
    return test::WriteStream(
        [&](MetaStream& s) {
            Meta::PerformOperation(&record, GetMetaClassDescription<SaveGame>(), nullptr, eMetaOpSerialize, &s);
            // The sets are written without their names, so it is their order that matches them to
            // the names in the record. Callers pass them in the order of those names, "other.prop"
            // and then "state.prop".
            for (PropertySet* set : sets)
                Meta::PerformOperation(set, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOpSerialize, &s);
            // Written after the last set, so the reserved area closes part A; the trailer of an
            // image comes after it.
            const uint8_t reserved[SaveGame::kReservedBytes] = {};
            s.WriteData(reserved, SaveGame::kReservedBytes);
        },
        blocked);
}

// Two agents, one hanging from a node of the other, two runtime sets and the script "game.lua";
// once more with a small image and its trailer.
void MakeSaveGameSeeds()
{
    SaveGame record;
    record.mLuaDoFile = "game.lua";
    SaveGame::AgentInfo first;
    first.mAgentName = "first";
    first.mPosition = Vector3(1, 2, 3);
    SaveGame::AgentInfo second;
    second.mAgentName = "second";
    // "second" hangs from the node "hand" of "first", which stands before it in the list, so both
    // ends of the attachment are stored in this record.
    second.mbAttached = true;
    second.mAttachedToAgent = "first";
    second.mAttachedToNode = Symbol("hand");
    record.mAgentInfo.Add(first);
    record.mAgentInfo.Add(second);
    record.mRuntimePropNames.insert(String("other.prop"));
    record.mRuntimePropNames.insert(String("state.prop"));
    PropertySet other;
    other.SetKeyValue<bool>(Symbol("Runtime: Visible"), false);
    PropertySet state;
    state.SetKeyValue<int>(Symbol("Stage"), 3);
    state.SetKeyValue<String>(Symbol("Name"), String("seed"));
    Save("save_game", "two_sets_blocked", SavePartA(record, {&other, &state}, true));
    Save("save_game", "two_sets_plain", SavePartA(record, {&other, &state}, false));

    K5Texture image;
    image.mName = "fuzz.d3dtx";
    if (image.CreateWithFormat(8, 8, os::d3d::D3DFMT_X8R8G8B8))
        image.CompressToDXT();
    Bytes withImage = SavePartA(record, {&other, &state}, true);
    // The length of part A has to be taken here, before the image is appended, because the trailer
    // stores where part A ends and not how long the file is.
    const uint32_t partA = uint32_t(withImage.size());
    const Bytes texture = Write(image, true);
    withImage.insert(withImage.end(), texture.begin(), texture.end());
    // The file ends up as part A, the image, the length of part A and the marker. With a part A of
    // 500 bytes and an image of 300, the length word lies at 800 and holds 500, and the marker
    // lies at 804. As the last eight bytes, both can be found from the end of the file.
    PutU32(withImage, partA);
    PutU32(withImage, SaveGame::kImageMarker);
    Save("save_game", "with_image", withImage);
}

} // namespace

// Vertex streams: the selector, the vertex count, the vertex size and the missing angles,
// then a block of each kind from the tests' bit writer.
void MakeVertexStreamSeeds()
{
    // The two arrays run in parallel, and the loop index is also written into the input as the
    // selector. The order therefore has to match the numbers the target uses for the kinds, not
    // just the neighbouring array.
    const char* const names[] = {"positions", "directions", "texcoords", "weights"};
    const test::StreamKind kinds[] = {test::StreamKind::Positions, test::StreamKind::Directions,
                                      test::StreamKind::TexCoords, test::StreamKind::Weights};
    for (int k = 0; k < 4; ++k) {
        test::StreamBlock block;
        block.kind = kinds[k];
        block.rangeMax = 0.5f;
        for (int r = 0; r < 3; ++r) {
            test::StreamRun run;
            // The runs with index 0 and 2 are quantised and the middle one is raw. Both the range
            // code and the raw range are filled in for each of them, so either form finds a usable
            // value.
            run.quantised = r != 1;
            run.rangeCode = 200;
            run.rawRange = 0.25f;
            // The widths grow with the run and the axis: 4, 5 and 6 bits in the first run, 6, 7
            // and 8 in the last. The largest code set below is 4 * 3 + 2 = 14, which still fits
            // the narrowest width of 4 bits.
            for (int a = 0; a < 3; ++a)
                run.widths[a] = (uint32_t)(4 + r + a);
            for (int v = 0; v < 5; ++v) {
                test::VertexCodes codes;
                // The middle vertex of each run is marked as a repeat, so a run has coded vertices
                // before and after it.
                codes.repeat = v == 2;
                for (int a = 0; a < 3; ++a)
                    codes.codes[a] = (uint32_t)(v * 3 + a);
                run.vertices.push_back(codes);
            }
            block.runs.push_back(run);
        }
        const Bytes body = test::EncodeBlock(block);
        // The count is 16 although the runs hold 3 * 5 = 15 vertices; the mesh seeds have the same
        // difference of one, with three vertices in a run for four positions. A texture coordinate
        // takes 8 bytes, the other kinds 12. The last byte leaves the missing angles at 0.
        Bytes input = {(uint8_t)k, 16, 0, (uint8_t)(k == 2 ? 8 : 12), 0};
        input.insert(input.end(), body.begin(), body.end());
        Save("vertex_streams", names[k], input);
    }
}

// ---- Scenes ----

// The scene file first, then the class sets its records name ("class0.prop", ...).
void MakeSceneFileSeeds()
{
    // The first set has agents stay and the second makes them transient. Their place behind the
    // scene in the joined input gives them their names, so plainSet has to come first to be
    // "class0.prop" and ghostSet second to be "class1.prop".
    PropertySet plain;
    plain.SetKeyValue(Symbol("Scene: Transient"), false);
    plain.SetKeyValue(Symbol("Scene: Start Visibility"), true);
    PropertySet ghost;
    ghost.SetKeyValue(Symbol("Scene: Transient"), true);
    const Bytes plainSet = test::WritePropertySetFile(plain);
    const Bytes ghostSet = test::WritePropertySetFile(ghost);

    for (bool blocked : {true, false}) {
        test::SceneBuilder b("Harbor.scene");
        b.SetKey(b.AddRecord("Harbor.scene"), "Scene Render Priority", 3);
        b.SetKey(b.AddRecord("Guy", {"class0.prop"}), "Scene: Start Position", Vector3(1.0f, 2.0f, 3.0f));
        // The same name as the record before it apart from case, and of the same class.
        b.AddRecord("GUY", {"class0.prop"});
        b.AddRecord("Ghost", {"class1.prop"});
        // The transient setting reaches the records in different ways: Ghost has it from its class
        // set, Fog from its own record, and Crate has its own false against the true that comes
        // from class1.prop.
        b.SetTransient(b.AddRecord("Fog"));
        b.AddRecord("Crate", {"class0.prop", "class1.prop"})->mAgentSceneProps.SetKeyValue(Symbol("Scene: Transient"), false);
        b.AddReference("Dock.scene");
        b.AddReference("Town.scene");
        b.Get().mbAfterEffectEnabled = true;
        const char* name = blocked ? "records_blocked" : "records_plain";
        Save("scene_file", name, fuzz::JoinParts({b.Write(blocked), plainSet, ghostSet}));
    }

    test::SceneBuilder loop("Loop.scene");
    loop.AddReference("fuzz.scene");
    // This reference names a property set where a scene is expected, and that file is really
    // there, since plainSet is joined in as "class0.prop". The same name is used correctly as the
    // class of the record below.
    loop.AddReference("class0.prop");
    loop.AddRecord("Guy", {"class0.prop"});
    Save("scene_file", "self_reference", fuzz::JoinParts({loop.Write(false), plainSet}));

    test::SceneBuilder empty("Empty.scene");
    // A scene with no records, references or class sets, so the input consists of the scene file
    // alone.
    Save("scene_file", "empty", empty.Write(false));
}

// ---- Image files ----

// Each format from our writers: small pictures, with and without alpha where the format keeps it.
void MakeImageFileSeeds()
{
    using namespace os::d3dx;
    // The alpha flag and the file name go together by hand. TGA and PNG are listed both without
    // and with alpha, BMP and JPG just without it.
    const struct {
        D3DXIMAGE_FILEFORMAT format;
        bool alpha;
        const char* name;
    } files[] = {{D3DXIFF_BMP, false, "picture.bmp"}, {D3DXIFF_TGA, false, "picture24.tga"},
                 {D3DXIFF_TGA, true, "picture32.tga"}, {D3DXIFF_PNG, false, "picture_rgb.png"},
                 {D3DXIFF_PNG, true, "picture_rgba.png"}, {D3DXIFF_JPG, false, "picture.jpg"}};
    // Nine texels a row is not a multiple of four, so rows of 24-bit texels take 27 bytes and a
    // BMP has to pad them to 28.
    ImageBGRA image;
    image.width = 9;
    image.height = 6;
    // Appends four bytes a texel, row by row from the top. No value wraps: the largest are 8 * 28
    // = 224, 5 * 40 = 200 and 8 * 5 * 5 = 200, and the alpha falls from 255 to 95. Smooth ramps
    // that differ in each channel make swapped channels or rows show up.
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            image.texels.insert(image.texels.end(), {uint8_t(x * 28), uint8_t(y * 40), uint8_t(x * y * 5), uint8_t(255 - x * 20)});
    for (const auto& f : files) {
        Bytes file;
        // A format that the writer turns down is left out of the corpus and does not end the run.
        if (WriteImageFile(image, f.format, f.alpha, file))
            Save("image_files", f.name, file);
    }
}

// ---- Images ----

// DDS files from the library's writer: colour, bump and block formats, with and without mips,
// sides that are and are not powers of two.
void MakeDdsSeeds()
{
    using namespace os::d3d;
    struct Seed {
        const char* name;
        D3DFORMAT format;
        uint32_t width, height, levels;
    };
    const Seed seeds[] = {
        {"argb_mips", D3DFMT_A8R8G8B8, 4, 4, 3}, {"xrgb_odd", D3DFMT_X8R8G8B8, 5, 3, 1},
        {"rgb", D3DFMT_R8G8B8, 3, 2, 2},         {"r5g6b5", D3DFMT_R5G6B5, 6, 2, 3},
        {"l8", D3DFMT_L8, 7, 1, 3},              {"a8l8", D3DFMT_A8L8, 2, 2, 2},
        {"v8u8", D3DFMT_V8U8, 4, 2, 3},          {"l6v5u5", D3DFMT_L6V5U5, 2, 2, 1},
        {"dxt1_mips", D3DFMT_DXT1, 8, 8, 4},     {"dxt3", D3DFMT_DXT3, 4, 4, 1},
        {"dxt5_odd", D3DFMT_DXT5, 5, 3, 3},
    };
    for (const Seed& seed : seeds) {
        os::d3dx::DdsImage image;
        image.format = seed.format;
        image.width = seed.width;
        image.height = seed.height;
        for (uint32_t i = 0; i < seed.levels; ++i) {
            // Each level gets exactly the bytes its format needs for its own sides. In a DDS chain
            // the sides halve and round down but never go below 1, so the 5 x 3 picture with three
            // levels goes on with 2 x 1 and 1 x 1. A block format still stores a whole 4 x 4 block
            // for each of these small levels.
            Bytes level((size_t)ImageBytes(seed.format, LevelSide(seed.width, i), LevelSide(seed.height, i)));
            for (size_t b = 0; b < level.size(); ++b)
                level[b] = (uint8_t)(b * 37 + i * 11);
            image.levels.push_back(level);
        }
        Bytes file;
        if (os::d3dx::WriteDds(image, file))
            Save("dds", seed.name, file);
    }
}

// ---- Scenes opened ----

// The opened scene is "fuzz.scene", the further parts "scene1.scene", "scene2.scene", ...: the
// harbor project's records, scenes referencing each other, and hostile variants made by editing
// the scene in memory before the writer writes it.
void MakeSceneOpenSeeds()
{
    using test::SceneBuilder;
    {
        SceneBuilder harbor("fuzz.scene");
        test::AddHarborRecords(harbor);
        Save("scene_open", "harbor_blocked", harbor.Write(true));
        Save("scene_open", "harbor_plain", harbor.Write(false));
    }
    {
        // A chain of references; the first referenced scene holds a Guy of its own too.
        SceneBuilder harbor("fuzz.scene");
        test::AddHarborRecords(harbor);
        // The reference has to use the name that the part gets from its place in the joined input:
        // the second part is "scene1.scene" and the third "scene2.scene". The name given to a
        // SceneBuilder does not decide under which name the target stores the file.
        harbor.AddReference("scene1.scene");
        SceneBuilder overlay("scene1.scene");
        test::AddOverlayRecords(overlay);
        overlay.AddRecord("Guy", {test::kActorClass});
        overlay.AddReference("scene2.scene");
        SceneBuilder last("scene2.scene");
        last.AddRecord("Boat", {test::kActorClass});
        last.AddRecord("Buoy", {test::kDoorClass});
        Save("scene_open", "reference_chain", fuzz::JoinParts({harbor.Write(), overlay.Write(), last.Write()}));
    }
    {
        SceneBuilder harbor("fuzz.scene");
        test::AddHarborRecords(harbor);
        // The scene is stored as "fuzz.scene" by the target, so this reference leads back to the
        // scene that is being opened.
        harbor.AddReference("fuzz.scene");
        Save("scene_open", "self_reference", harbor.Write());
    }
    {
        SceneBuilder harbor("fuzz.scene");
        test::AddHarborRecords(harbor);
        harbor.AddReference("scene1.scene");
        SceneBuilder other("scene1.scene");
        test::AddOverlayRecords(other);
        other.AddRecord("Door", {test::kDoorClass});
        // Closes the circle: the first part refers to "scene1.scene" and this one refers back to
        // "fuzz.scene".
        other.AddReference("fuzz.scene");
        Save("scene_open", "mutual_reference", fuzz::JoinParts({harbor.Write(), other.Write()}));
    }
    {
        // Guy hangs on Hat's node while Hat hangs on Guy's.
        SceneBuilder harbor("fuzz.scene");
        test::AddHarborRecords(harbor);
        // The record is looked up by name and handed on without a check, so AddHarborRecords has
        // to keep making one called "Guy"; the next seed depends on "Hat" in the same way.
        test::SetAttach(harbor.Get().FindAgentInfo("Guy"), "Hat", "Hat");
        Save("scene_open", "attach_cycle", harbor.Write());
    }
    {
        // Hat asks to hang on its own node.
        SceneBuilder harbor("fuzz.scene");
        test::AddHarborRecords(harbor);
        test::SetAttach(harbor.Get().FindAgentInfo("Hat"), "Hat", "Hat");
        Save("scene_open", "attach_own_node", harbor.Write());
    }
    {
        SceneBuilder harbor("fuzz.scene");
        test::AddHarborRecords(harbor);
        // Without class sets: the records are read and dropped, and the input stays quick to run.
        for (int i = 0; i < 100000; ++i)
            harbor.SetTransient(harbor.AddRecord(("G" + std::to_string(i)).c_str()));
        Save("scene_open", "transient_100000", harbor.Write(false));
    }
}

// Textures as the engine writes them: images of several formats with and without embedded
// mips, an enciphered prefix, data blocks, nested derived textures, and an image left out.
void MakeTextureSeeds()
{
    using namespace os::d3d;
    // Fills level 0 with a pattern that depends on the seed: byte 2 of row 1 with seed 1 is 2 * 3
    // + 7 + 1 = 14. It counts four bytes a texel, so it must run while the texture still has a
    // 32-bit format, before CompressToDXT. If the lock fails, the texture is left as it is.
    auto fill = [](K5Texture& t, uint8_t seed) {
        int32_t pitch = 0;
        if (auto* bits = static_cast<uint8_t*>(t.LockRect(&pitch, 0))) {
            // Rows are addressed by the pitch that the lock returned, since a row in memory can be
            // longer than mWidth * 4; just the bytes of the picture are written, not the gap
            // behind them.
            for (uint32_t y = 0; y < t.mHeight; ++y)
                for (uint32_t x = 0; x < t.mWidth * 4; ++x)
                    bits[(size_t)y * pitch + x] = (uint8_t)(x * 3 + y * 7 + seed);
            t.UnlockRect(0);
        }
    };
    // Makes a data block on the engine's heap for the texture to hold. The pointer goes into a
    // member of the texture and nothing here frees it, so memory from another allocator must not
    // be used in its place.
    auto block = [](int32_t size) {
        auto* bytes = static_cast<uint8_t*>(EngineHeap::Alloc((size_t)size));
        for (int32_t i = 0; i < size; ++i)
            bytes[i] = (uint8_t)(i * 5);
        return bytes;
    };
    {
        // One texture is saved four times, and each state builds on the one before: the embedded
        // level, then mips to be rebuilt, then the same enciphered, then without the image flag.
        // The last one is thus still marked as encrypted and mipmapped. Moving a block changes the
        // seeds after it.
        K5Texture t;
        t.mName = "plain.d3dtx";
        t.Create(8, 4, true, false);
        fill(t, 1);
        t.mbEmbedMipMaps = true;
        Save("texture_file", "argb_embedded", Write(t, true));
        t.mbEmbedMipMaps = false;
        t.mbIsMipMapped = true;
        Save("texture_file", "argb_mips_rebuilt", Write(t, false));
        t.mbEncrypted = true;
        Save("texture_file", "argb_enciphered", Write(t, true));
        t.mTextureDataFormats.Clear(0x1);
        Save("texture_file", "no_image", Write(t, false));
    }
    {
        K5Texture t;
        t.Create(16, 16, true, true);
        fill(t, 2);
        // The fill has to come first, because it writes 32-bit texels and this call replaces them
        // with compressed blocks.
        t.CompressToDXT();
        t.mbEmbedMipMaps = true;
        Save("texture_file", "dxt5_mips", Write(t, false));
    }
    {
        K5Texture t;
        t.Create(4, 4, false, false);
        fill(t, 3);
        t.mbEmbedMipMaps = true;
        // The flags announce the blocks by hand, so each size set below must equal the length of
        // the block it stands beside, 6, 3 and 9 bytes: the writer has nothing else to tell it how
        // many bytes to take from the pointer.
        t.mTextureDataFormats = Flags(0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x100);
        t.mTplTexutreDataSize = 6;
        t.mpTplTextureData = block(6);
        t.mTplAlphaDataSize = 3;
        t.mpTplAlphaData = block(3);
        t.mJPEGTextureDataSize = 9;
        t.mpJPEGTextureData = block(9);
        t.mDetailMapBrightness = 0.75f;
        t.mpBumpMap = new K5Texture;
        t.mpBumpMap->CreateBlank(2, 2);
        t.mpNormalMap = new K5Texture;
        t.mpNormalMap->Create(2, 2, true, false);
        t.mpNormalMap->mTextureDataFormats.Set(0x8);
        // A texture inside the normal map inside the outer one, so the stored form nests two
        // levels deep. The innermost one is never given a surface.
        t.mpNormalMap->mpBumpMap = new K5Texture;
        // The index operator makes the entry here and finds it again on the next line. The key is
        // the same number as mDetailMapBrightness above.
        t.mDetailMaps[0.75f] = new K5Texture;
        t.mDetailMaps[0.75f]->CreateSolidColor(Color(0.5f, 0.25f, 1.0f, 1.0f));
        Save("texture_file", "blocks_and_nested", Write(t, true));
    }
}

// Fonts as the engine writes them: a full table of 256 glyphs on two solid pages, a short table
// whose glyphs name a page the font lacks, and a font without glyphs or pages.
void MakeFontSeeds()
{
    auto glyph = [](int32_t page, float left, float right) {
        Font::GlyphInfo g;
        g.mTexturePage = page;
        g.mGlyph = TRect<float>(left, right, 0.0f, 8.0f);
        return g;
    };
    {
        Font f;
        f.mName = "sans.font";
        f.mHeight = 12.0f;
        // The glyphs alternate between the two pages and sit in 16 columns, 8 apart. Each fifth
        // one has no width: glyph 20 is on page 0 from 32 to 32, and glyph 21 on page 1 from 40 to
        // 46.
        for (int i = 0; i < 256; ++i)
            f.mGlyphInfo.Add(glyph(i % 2, (float)(i % 16) * 8.0f, (float)(i % 16) * 8.0f + (float)(i % 5 ? 6 : 0)));
        f.mTexturePages.Reallocate(2);
        f.mTexturePages.AddDefaultElement()->CreateSolidColor(Color(1.0f, 1.0f, 1.0f, 1.0f));
        f.mTexturePages.AddDefaultElement()->CreateSolidColor(Color(0.0f, 0.5f, 1.0f, 1.0f));
        Save("font_file", "two_pages", Write(f, true));
    }
    {
        Font f;
        f.mbFiltered = false;
        // Glyph 3 names page 7 while the font has just page 0. The widths grow from 0 to 9 with
        // the index, so glyph 0 is empty.
        for (int i = 0; i < 10; ++i)
            f.mGlyphInfo.Add(glyph(i == 3 ? 7 : 0, 0.0f, (float)i));
        f.mTexturePages.Reallocate(1);
        f.mTexturePages.AddDefaultElement()->CreateSolidColor(Color(0.5f, 0.5f, 0.5f, 1.0f));
        Save("font_file", "short_table", Write(f, false));
    }
    {
        Font f;
        Save("font_file", "empty", Write(f, true));
    }
}

// Sequences of agent function calls against fuzz_agent_calls's scene: one of each kind of use
// (create and destroy, place and turn, properties, hierarchy, destroy callbacks), every function
// once with ordinary and once with dead arguments, and every function from a coroutine.
void MakeAgentCallSeeds()
{
    using namespace fuzz;
    {
        // The calls of a seed run in the order they are put, and kArgLastResult stands for what an
        // earlier call gave back, so putting a call between two others can change what the later
        // one receives.
        Bytes b;
        PutAgentCall(b, "AgentCreate", {kArgNameFresh, kArgClassActor, kArgVectorTable, kArgVectorExtreme,
                                        kArgNameScene, kArgTrue, kArgFalse});
        PutAgentCall(b, "AgentGetName", {kArgLastResult});
        PutAgentCall(b, "AgentCreate", {kArgNameFresh, kArgClassDoor, kArgVectorText, kArgVectorTable, kArgNil,
                                        kArgZero, kArgEmptyText, kArgHuge});
        PutAgentCall(b, "AgentDuplicate", {kArgEmptyText, kArgNameHat});
        // Renames the fresh agent to the ghost's name; the find, the callback and the destruction
        // after it all go by the new name.
        PutAgentCall(b, "AgentSetName", {kArgNameFresh, kArgNameGhost});
        PutAgentCall(b, "AgentFind", {kArgNameGhost});
        PutAgentCall(b, "AgentAddOnDestroyCallback", {kArgNameGhost, kArgCallback});
        PutAgentCall(b, "AgentDestroy", {kArgNameGhost});
        PutAgentCall(b, "AgentDestroy", {kArgLastResult});
        // Asked by name before the frame and by table after it, so the destroyed agent is looked
        // at on both sides of the frame step.
        PutAgentCall(b, "AgentIsValid", {kArgNameGhost});
        PutFrame(b);
        PutAgentCall(b, "AgentIsValid", {kArgTableGhost});
        PutAgentCall(b, "AgentRestore", {kArgNameDoor, kArgTwoPointNine});
        PutAgentCall(b, "AgentInsert", {kArgNameDoor, kArgNameDoor});
        PutAgentCall(b, "AgentExists", {kArgTableGuy});
        PutFrame(b);
        Save("agent_calls", "lifecycle", b);
    }
    {
        Bytes b;
        PutAgentCall(b, "AgentSetPos", {kArgNameGuy, kArgVectorTable});
        PutAgentCall(b, "AgentSetRot", {kArgNameGuy, kArgVectorTable, kArgNameGuy});
        PutAgentCall(b, "AgentGetWorldPos", {kArgNameHat});
        PutAgentCall(b, "AgentSetWorldPos", {kArgNameHat, kArgVectorText});
        PutAgentCall(b, "AgentIncYRot", {kArgNameHat, kArgHuge});
        PutAgentCall(b, "AgentIncRot", {kArgNameHat, kArgVectorExtreme, kArgNaN});
        PutAgentCall(b, "AgentGetRot", {kArgNameGuy, kArgNameGuy});
        PutAgentCall(b, "AgentGetAnglesTo", {kArgNameGuy, kArgNameDoor, kArgVectorTable});
        PutAgentCall(b, "AgentTurnTowards", {kArgNameGuy, kArgNameDoor, kArgTwoPointNine});
        PutFrame(b);
        PutAgentCall(b, "AgentTurnTowards", {kArgNameGuy, kArgVectorTable, kArgPlusInf});
        PutAgentCall(b, "AgentFacePos", {kArgNameGuy, kArgVectorExtreme});
        PutAgentCall(b, "AgentGetForwardVec", {kArgNameHat, kArgTrue});
        // The point to transform is the result of the AgentGetForwardVec call just before, so the
        // two calls have to stay next to each other.
        PutAgentCall(b, "AgentLocalToWorld", {kArgNameHat, kArgLastResult});
        PutAgentCall(b, "AgentDistanceToAgent", {kArgNameGuy, kArgTableGhost});
        PutFrame(b);
        Save("agent_calls", "placement", b);
    }
    {
        Bytes b;
        PutAgentCall(b, "AgentSetProperty", {kArgNameGuy, kArgKeySpeed, kArgNaN});
        PutAgentCall(b, "AgentGetProperty", {kArgNameGuy, kArgKeySpeed});
        PutAgentCall(b, "AgentSetSceneProperty", {kArgNameDoor, kArgKeyLabel, kArgTableGuy});
        PutAgentCall(b, "AgentGetClassProperties", {kArgNameDoor});
        PutAgentCall(b, "AgentImportPropertyKeyValues", {kArgNameGuy, kArgClassDoor, kArgClassActor});
        // Removes what the import before it reported: both arguments are results of an earlier
        // call, so it has to follow directly.
        PutAgentCall(b, "AgentRemovePropertyKeyValues", {kArgNameGuy, kArgLastResult, kArgSecondResult});
        PutAgentCall(b, "AgentImportAgentPropertyKeyValues", {kArgNameGuy, kArgNameDoor});
        PutAgentCall(b, "AgentIsParentProperty", {kArgNameDoor, kArgClassActor});
        PutAgentCall(b, "AgentGetProperties", {kArgNameDoor});
        PutAgentCall(b, "AgentHasProperty", {kArgTableGhost, kArgKeyLabel});
        PutFrame(b);
        Save("agent_calls", "properties", b);
    }
    {
        Bytes b;
        PutAgentCall(b, "AgentAttach", {kArgNameGuy, kArgNameHat});
        PutAgentCall(b, "AgentAttachToNode", {kArgNameDoor, kArgNameGuy, kArgNameGuy, kArgFalse});
        PutAgentCall(b, "AgentGetChildren", {kArgNameGuy});
        PutAgentCall(b, "AgentGetChild", {kArgNameGuy});
        PutAgentCall(b, "AgentIsAncestor", {kArgNameDoor, kArgNameGuy});
        PutAgentCall(b, "AgentDestroy", {kArgNameGuy});
        // The same question stands before and after the frame, to cover both the moment when the
        // destruction of Guy has just been asked for and the state after the frame.
        PutAgentCall(b, "AgentGetParent", {kArgNameHat});
        PutFrame(b);
        PutAgentCall(b, "AgentGetParent", {kArgNameHat});
        PutAgentCall(b, "AgentDetach", {kArgNameDoor, kArgZero});
        PutAgentCall(b, "AgentHasChild", {kArgNameScene});
        PutFrame(b);
        Save("agent_calls", "hierarchy", b);
    }
    {
        Bytes b;
        PutAgentCall(b, "AgentAddOnDestroyCallback", {kArgNameGuy, kArgHostileCallback});
        PutAgentCall(b, "AgentAddOnDestroyCallback", {kArgNameGuy, kArgCallback}, true);
        PutAgentCall(b, "AgentAddOnDestroyCallback", {kArgNameHat, kArgHostileCallback});
        PutAgentCall(b, "AgentDestroy", {kArgNameGuy});
        // Guy is destroyed a second time in the same frame, first by name and now by table, while
        // callbacks that are themselves hostile hang on him.
        PutAgentCall(b, "AgentDestroy", {kArgTableGuy});
        PutFrame(b);
        PutAgentCall(b, "AgentDestroy", {kArgNameFresh});
        PutFrame(b);
        PutFrame(b);
        Save("agent_calls", "destroy_callbacks", b);
    }
    {
        // The mesh objects of Guy and Door and their scene sets' light keys.
        Bytes b;
        PutAgentCall(b, "ShaderSetLightGroup", {kArgNameGuy, kArgKeyLabel});
        PutAgentCall(b, "ShaderSetLightGroup", {kArgNameDoor, kArgNaN, kArgFalse});
        PutAgentCall(b, "LightAddGroup", {kArgNameGuy, kArgEmptyText});
        PutAgentCall(b, "LightRemoveGroup", {kArgNameGhost, kArgKeyLabel});
        PutAgentCall(b, "ShaderSetAlphaBuffer", {kArgNameGuy, kArgTwoPointNine});
        PutFrame(b);
        PutAgentCall(b, "ShaderGetAverageAlphaBuffer", {kArgNameGuy});
        PutAgentCall(b, "ShaderAdjustAlphaBuffer", {kArgNameGuy, kArgVectorExtreme, kArgHuge, kArgNaN});
        PutAgentCall(b, "ShaderOverrideAllToonOutlineColors", {kArgNameDoor, kArgVectorTable});
        // Takes the result of the override call before it as its table. The call that restores the
        // textures gets a plain table instead, so a matching and a foreign table are both tried.
        PutAgentCall(b, "ShaderRestoreAllToonOutlineColorsFromTable", {kArgNameDoor, kArgLastResult});
        PutAgentCall(b, "ShaderOverrideAllTextures", {kArgNameGuy, kArgClassActor});
        PutAgentCall(b, "ShaderRestoreAllTexturesFromTable", {kArgNameGuy, kArgTablePlain});
        PutAgentCall(b, "ShaderSetRenderScale", {kArgNameGuy, kArgNil, kArgVectorText});
        PutAgentCall(b, "AgentDestroy", {kArgNameGuy});
        // Guy's destruction was asked for by the call before and no frame lies between, so this
        // call meets the agent through a table that was made earlier.
        PutAgentCall(b, "ShaderSetMoveU", {kArgTableGuy, kArgNil, kArgHuge});
        PutFrame(b);
        Save("agent_calls", "mesh_lights", b);
    }
    for (bool dead : {false, true}) {
        Bytes b;
        // Goes through the target's own list of functions, so a function added there gets into
        // these seeds without a change here. The arguments are the same for all, and for many
        // functions they will have the wrong type or number.
        for (const std::string& name : AgentCallNames()) {
            if (dead)
                PutAgentCall(b, name, {kArgTableGhost, kArgTableGhostCopied, kArgNameGhost});
            else
                PutAgentCall(b, name, {kArgNameGuy, kArgNameDoor, kArgVectorTable});
        }
        PutFrame(b);
        Save("agent_calls", dead ? "every_function_dead" : "every_function", b);
    }
    {
        Bytes b;
        for (const std::string& name : AgentCallNames())
            PutAgentCall(b, name, {kArgTableHat, kArgKeySpeed, kArgCallback}, true);
        PutFrame(b);
        Save("agent_calls", "every_function_coroutine", b);
    }
    {
        // Cameras switched, then Pick's box spoiled in its runtime set and class set between the
        // picking and screen queries.
        Bytes b;
        PutAgentCall(b, "CameraActivate", {kArgNameCam});
        PutAgentCall(b, "CameraPush", {kArgNameCam});
        PutAgentCall(b, "AgentGetScreenPos", {kArgNamePick});
        PutSelectableValue(b, true, kKeyExtentsMin, kValueNaN);
        PutAgentCall(b, "AgentIsOnScreen", {kArgNamePick});
        PutAgentCall(b, "AgentCollide", {kArgNamePick, kArgNameGuy});
        // Both corners are replaced before the next query, so that the box is inverted as a whole
        // and does not mix with the NaN corner set earlier.
        PutSelectableValue(b, true, kKeyExtentsMax, kValueInverted);
        PutSelectableValue(b, true, kKeyExtentsMin, kValueInverted);
        PutAgentCall(b, "AgentContaining", {kArgNameGuy, kArgNamePick});
        PutAgentCall(b, "AgentGetSelectionCenter", {kArgNamePick, kArgTrue});
        PutSelectableValue(b, false, kKeyExtentsMax, kValuePlusInf);
        PutSelectableValue(b, false, kKeySelectionColor, kValueMixed);
        PutFrame(b);
        PutAgentCall(b, "AgentAtScreenPos", {kArgVectorTable});
        PutAgentCall(b, "AgentGetCorner", {kArgNamePick, kArgTwoPointNine});
        PutSelectableValue(b, true, kKeyExtentsMax, kValueHuge);
        PutAgentCall(b, "AgentCollide", {kArgNameGuy, kArgNamePick});
        PutAgentCall(b, "CameraPop", {kArgNameCam});
        PutAgentCall(b, "CameraSetFOV", {kArgNameCam, kArgNaN});
        PutAgentCall(b, "CameraGetScreenPosFromWorldPos", {kArgNameCam, kArgVectorExtreme});
        PutFrame(b);
        Save("agent_calls", "selection_boxes", b);
    }
    {
        // Guy's text: set, measured, paged and typed along a controller, then spoiled with a long
        // text, extreme numbers and colours and a font that does not load.
        Bytes b;
        PutAgentCall(b, "TextSet", {kArgNameGuy, kArgTextLines});
        PutFrame(b);
        PutAgentCall(b, "TextGetNumPages", {kArgNameGuy});
        PutAgentCall(b, "TextGetNumLines", {kArgNameGuy});
        PutAgentCall(b, "TextCreatePlaybackController", {kArgNameGuy});
        PutAgentCall(b, "TextAdvancePage", {kArgNameGuy});
        PutAgentCall(b, "TextSetCurPage", {kArgNameGuy, kArgTwoPointNine});
        PutAgentCall(b, "TextGetHeight", {kArgNameGuy, kArgTextLines});
        // The last result is the height from the call before, so a number is passed where the call
        // above passed a text.
        PutAgentCall(b, "TextGetWidth", {kArgNameGuy, kArgLastResult});
        PutAgentCall(b, "TextSetWidth", {kArgNameGuy, kArgNaN});
        PutAgentCall(b, "TextSetKerning", {kArgNameGuy, kArgMinusOne});
        PutAgentCall(b, "TextRenderEmptyChars", {kArgTrue});
        PutFrame(b);
        PutAgentCall(b, "TextSet", {kArgNameGuy, kArgTextLong});
        PutAgentCall(b, "TextSetColor", {kArgNameGuy, kArgColorExtreme});
        PutAgentCall(b, "TextSetBackgroundColor", {kArgNameGuy, kArgColorExtreme});
        PutAgentCall(b, "TextGetBackgroundColor", {kArgNameGuy});
        PutAgentCall(b, "TextSetMinWidth", {kArgNameGuy, kArgHuge});
        PutAgentCall(b, "TextGetMinWidth", {kArgNameGuy});
        PutAgentCall(b, "TextEnableBackground", {kArgNameGuy, kArgTrue});
        PutAgentCall(b, "TextSetScale", {kArgNameGuy, kArgPlusInf});
        PutFrame(b);
        PutAgentCall(b, "TextSetFont", {kArgNameGuy, kArgNameFontMissing});
        // Puts a font that loads back after the missing one, so the queries for line height, page
        // and text below run after both changes.
        PutAgentCall(b, "TextSetFont", {kArgNameGuy, kArgNameFont});
        PutAgentCall(b, "TextGetLineHeight", {kArgNameGuy});
        PutAgentCall(b, "TextGetCurPage", {kArgNameGuy});
        PutAgentCall(b, "TextGet", {kArgNameGuy});
        PutAgentCall(b, "TextSet", {kArgNameGuy, kArgEmptyText});
        PutFrame(b);
        Save("agent_calls", "text", b);
    }
    {
        // Rendering switched off, delayed and set, screenshots and textures by hostile names.
        Bytes b;
        PutAgentCall(b, "RenderEnable", {kArgFalse});
        PutAgentCall(b, "Render", {});
        PutAgentCall(b, "RenderDelay", {kArgIntEdge});
        PutAgentCall(b, "RenderIsRendering", {});
        PutAgentCall(b, "RenderSetQualityLevel", {kArgMinusInf});
        PutAgentCall(b, "RenderSetCurQualityLevel", {kArgTwoPointNine});
        PutAgentCall(b, "RenderGetQualityLevels", {});
        PutAgentCall(b, "RenderSetScreenSize", {kArgNaN, kArgHuge});
        PutAgentCall(b, "TestResolution", {kArgIntEdge, kArgMinusOne});
        PutAgentCall(b, "ScreenShot", {kArgClimbingPath});
        PutAgentCall(b, "RenderFullscreenTexture", {kArgTextureName, kArgTrue});
        PutAgentCall(b, "RenderSetAgentSelectableAE", {kArgNameGuy, kArgTrue});
        PutAgentCall(b, "RenderSetAgentSelectableAE", {kArgTableGhost, kArgFalse});
        PutAgentCall(b, "RenderSetSelectDimAmountAE", {kArgNaN});
        PutFrame(b);
        PutAgentCall(b, "TextureConvert", {kArgImageName, kArgClimbingPath});
        PutAgentCall(b, "TextureConvert", {kArgOutsidePath, kArgOutsidePath});
        PutAgentCall(b, "TextureGetMipMapping", {kArgTextureName});
        PutAgentCall(b, "TextureSetFiltering", {kArgTextureName, kArgFalse});
        PutAgentCall(b, "TextureExport", {kArgClassActor});
        PutAgentCall(b, "Photo_GetPhotoTexture", {kArgNameGuy});
        PutFrame(b);
        Save("agent_calls", "render_textures", b);
    }
}

// Motions, frames and reactions for fuzz_physics_triggers: walks through the triggers, scripts
// that close every scene or destroy agents from inside both walks, scripts that start, stop and
// switch things, hostile floats, and trigger key changes across a reopened scene.
namespace physics_seeds {

using fuzz::PutByte;
using fuzz::PutVector;

// Appends one move: the operation, the agent, the target point, the time and the flags. Operations
// are not separated or marked with a length, so the fields must match what the target reads for
// this operation; one byte too few would shift everything after it.
void MoveToByTime(Bytes& b, int agent, float x, float y, float z, float time, int flags)
{
    PutByte(b, fuzz::kOpMoveToByTime);
    PutByte(b, agent);
    PutVector(b, x, y, z);
    fuzz::PutFloat(b, time);
    PutByte(b, flags);
}

// Serves two operations with the same layout. The amount is a time for kOpMoveThroughByTime and a
// speed for kOpMoveThroughBySpeed. Unlike in MoveToByTime, another float follows the flags.
void MoveThrough(Bytes& b, fuzz::PhysicsOp op, int agent, float x, float y, float z, float amount, int flags,
                 float restitution)
{
    PutByte(b, op);
    PutByte(b, agent);
    PutVector(b, x, y, z);
    fuzz::PutFloat(b, amount);
    PutByte(b, flags);
    fuzz::PutFloat(b, restitution);
}

// The velocity is given in full and the acceleration just along y; its x and z are written as
// zeros because the layout has room for a whole vector.
void MoveAgent(Bytes& b, int agent, float vx, float vy, float vz, float ay, int flags, float duration, float restitution)
{
    PutByte(b, fuzz::kOpMoveAgent);
    PutByte(b, agent);
    PutVector(b, vx, vy, vz);
    PutVector(b, 0.0f, ay, 0.0f);
    PutByte(b, flags);
    fuzz::PutFloat(b, duration);
    fuzz::PutFloat(b, restitution);
}

// Appends the same frame several times, two bytes each. Not for kStepRaw, which is followed by a
// float; RawFrame writes that form.
void Frames(Bytes& b, fuzz::FrameStep step, int count)
{
    for (int i = 0; i < count; ++i) {
        PutByte(b, fuzz::kOpFrame);
        PutByte(b, step);
    }
}

void RawFrame(Bytes& b, float dt)
{
    PutByte(b, fuzz::kOpFrame);
    PutByte(b, fuzz::kStepRaw);
    fuzz::PutFloat(b, dt);
}

// Appends operations that consist of bytes alone; one call may hold several, as with two kOpGetPos
// in a row. For kOpPlace and kOpTimeScale it writes just the beginning, and the caller must add
// the vector or the float directly after it.
void Op(Bytes& b, std::initializer_list<int> bytes)
{
    for (int v : bytes)
        PutByte(b, v);
}

// Agents by their place in kAgentNames.
constexpr int kGuy = 0, kBoat = 1, kLamp = 2, kHat = 3, kDoor = 4;

// Joins the two parts of an input: the steps of the game first, the reactions of the scripts
// second. Without reactions the second part is empty, but it is still there.
void Save2(const char* name, const Bytes& steps, const Bytes& reactions)
{
    Save("physics_triggers", name, fuzz::JoinParts({steps, reactions}));
}

} // namespace physics_seeds

void MakePhysicsTriggerSeeds()
{
    using namespace physics_seeds;
    {
        // Guy through Door and Gate, Boat thrown over them; nobody reacts.
        Bytes b;
        MoveToByTime(b, kGuy, 4, 0, 0, 3, 1);
        MoveToByTime(b, kBoat, -2, 0, 0, 2, 3);
        Frames(b, fuzz::kStepHalf, 8);
        Save2("walk_through", b, {});
    }
    {
        // The first trigger function closes every scene while both move.
        Bytes b;
        MoveToByTime(b, kGuy, 4, 0, 0, 3, 1);
        MoveToByTime(b, kBoat, -2, 0, 0, 2, 1);
        Frames(b, fuzz::kStepHalf, 6);
        Save2("remove_all_in_trigger", b, {fuzz::kReactRemoveAll});
    }
    {
        // Lamp's end closes every scene while Guy's and Boat's wait; the scene is opened again.
        Bytes b;
        MoveToByTime(b, kLamp, 0, 0, 8, 0.5f, 1);
        MoveToByTime(b, kGuy, -4, 0, 0, 0.5f, 1);
        MoveToByTime(b, kBoat, 4, 0, 0, 0.5f, 1);
        Frames(b, fuzz::kStepOne, 2);
        // The scenes were closed from inside the callback, so the scene has to be opened again
        // before the next move can find its agents.
        Op(b, {fuzz::kOpReopen});
        Frames(b, fuzz::kStepOne, 2);
        MoveToByTime(b, kGuy, 4, 0, 0, 1, 1);
        Frames(b, fuzz::kStepHalf, 4);
        Save2("remove_all_in_done", b, {fuzz::kReactRemoveAll, fuzz::kReactNothing});
    }
    {
        // Moving agents destroyed from the top, from a trigger function and from a done callback.
        Bytes b;
        MoveToByTime(b, kGuy, 4, 0, 0, 3, 1);
        MoveToByTime(b, kBoat, -2, 0, 0, 2, 1);
        MoveToByTime(b, kLamp, 0, 0, -4, 1, 1);
        // Hat goes before the first frame and Guy after eight of them, so one destruction comes
        // before the agents have moved and the other later in the run.
        Op(b, {fuzz::kOpDestroy, kHat});
        Frames(b, fuzz::kStepHalf, 8);
        Op(b, {fuzz::kOpDestroy, kGuy});
        Frames(b, fuzz::kStepOne, 2);
        Save2("destroy_while_moving", b,
              {fuzz::kReactDestroy, kBoat, fuzz::kReactDestroy, kLamp, fuzz::kReactDestroy, kDoor,
               fuzz::kReactQueueDestroy, kGuy});
    }
    {
        // Scripts that start, stop and switch: every reaction once.
        Bytes b;
        Op(b, {fuzz::kOpAddCallback});
        MoveToByTime(b, kGuy, 4, 0, 0, 3, 1);
        MoveToByTime(b, kBoat, -2, 0, 0, 2, 1);
        MoveToByTime(b, kLamp, 0, 0, -4, 1, 1);
        Frames(b, fuzz::kStepHalf, 10);
        Op(b, {fuzz::kOpStopAll, 1});
        // The reactions have no fixed length: most are a code and an operand, an agent or a
        // trigger, while kReactStopAll and kReactAddCallback stand alone. An operand left out
        // would make the next code be read in its place.
        Save2("reactions", b,
              {fuzz::kReactMove, kLamp, fuzz::kReactStop, kGuy, fuzz::kReactDisable, 0, fuzz::kReactHide, kBoat,
               fuzz::kReactPlace, kGuy, fuzz::kReactEnable, 0, fuzz::kReactStopAll, fuzz::kReactAddCallback,
               fuzz::kReactQueueDestroy, kHat, fuzz::kReactMove, kGuy, fuzz::kReactStop, kGuy});
    }
    {
        // Floats no script should pass, and clocks and scales gone wrong.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        Bytes b;
        // Moves whose speed cannot be worked out in the usual way: no time at all, then a target
        // that is not a number, then a distance of 1 in 1e-40, whose quotient of 1e40 is beyond
        // the float range of about 3.4e38, and a distance of 3e38 in a thousandth.
        MoveToByTime(b, kGuy, 4, 0, 0, 0, 1);
        MoveToByTime(b, kGuy, nan, 0, 0, 1, 1);
        MoveToByTime(b, kGuy, 1, 0, 0, 1e-40f, 1);
        MoveToByTime(b, kGuy, 3e38f, 0, 0, 0.001f, 3);
        MoveThrough(b, fuzz::kOpMoveThroughByTime, kBoat, 1, 0, 0, 1e38f, 15, 0.5f);
        // No speed here and a negative one in the next move, so a time derived from distance and
        // speed is infinite or negative. The restitution of this move is infinite too.
        MoveThrough(b, fuzz::kOpMoveThroughBySpeed, kBoat, 1, 2, 0, 0, 15, inf);
        MoveThrough(b, fuzz::kOpMoveThroughBySpeed, kBoat, 2, 0, 0, -1, 7, 0.5f);
        // At this speed ten units of time lead to 3e39, beyond the float range, although the speed
        // itself can still be stored.
        MoveAgent(b, kLamp, 3e38f, 0, 0, 0, 1, 10, 0.5f);
        MoveAgent(b, kHat, 0, 0, 0, -9.8f, 5, 10, 1e38f);
        MoveAgent(b, kGuy, 1, 20, 0, -9.8f, 13, nan, 0.8f);
        Frames(b, fuzz::kStepZero, 2);
        RawFrame(b, 1e30f);
        Frames(b, fuzz::kStepBack, 1);
        Op(b, {fuzz::kOpTimeScale});
        fuzz::PutFloat(b, nan);
        Frames(b, fuzz::kStepFrame, 2);
        // Replaces the NaN scale by zero. It is not set back to one, so the frames that follow run
        // with a scale of zero.
        Op(b, {fuzz::kOpTimeScale});
        fuzz::PutFloat(b, 0.0f);
        Frames(b, fuzz::kStepOne, 2);
        RawFrame(b, nan);
        Frames(b, fuzz::kStepOne, 2);
        Op(b, {fuzz::kOpGetPos, kGuy, fuzz::kOpGetPos, kDoor});
        Op(b, {fuzz::kOpPlace, kBoat});
        PutVector(b, nan, 0, inf);
        Frames(b, fuzz::kStepOne, 2);
        Save2("hostile_floats", b, {fuzz::kReactStop, kGuy, fuzz::kReactMove, kBoat});
    }
    {
        // Trigger keys changed, then every scene closed and opened again.
        Bytes b;
        // A key change is four bytes: the operation, the trigger, the key and the value to give
        // it. Some pairs below do not fit each other, such as a target set to true or an enabled
        // flag set to an on/out value.
        Op(b, {fuzz::kOpTriggerKey, 1, fuzz::kKeyTarget, fuzz::kValueGuy});
        Op(b, {fuzz::kOpTriggerKey, 0, fuzz::kKeyEntered, fuzz::kValueOnIn});
        Op(b, {fuzz::kOpTriggerKey, 0, fuzz::kKeyTarget, fuzz::kValueDoor});
        MoveToByTime(b, kGuy, 4, 0, 0, 3, 1);
        Frames(b, fuzz::kStepHalf, 3);
        Op(b, {fuzz::kOpTriggerKey, 1, fuzz::kKeyEnabled, fuzz::kValueFalse});
        Op(b, {fuzz::kOpTriggerKey, 0, fuzz::kKeyTarget, fuzz::kValueGuyMixed});
        Op(b, {fuzz::kOpTriggerKey, 0, fuzz::kKeyEnabled, fuzz::kValueOnOut});
        Op(b, {fuzz::kOpTriggerKey, 1, fuzz::kKeyTarget, fuzz::kValueTrue});
        Op(b, {fuzz::kOpHide, kGuy, 1});
        Frames(b, fuzz::kStepHalf, 3);
        Op(b, {fuzz::kOpTriggerKey, 1, fuzz::kKeyEnabled, fuzz::kValueTrue});
        // Two operations in one call, neither with an operand: close everything, then open the
        // scene again.
        Op(b, {fuzz::kOpRemoveAll, fuzz::kOpReopen});
        Frames(b, fuzz::kStepHalf, 2);
        MoveToByTime(b, kBoat, -4, 0, 0, 2, 1);
        Frames(b, fuzz::kStepHalf, 6);
        Save2("trigger_keys", b, {fuzz::kReactNothing, fuzz::kReactDisable, 1, fuzz::kReactRemoveAll});
    }
    {
        // Hat hangs on Guy with both far out: its world place is beyond the float range when Guy
        // goes and hands it on to the scene.
        Bytes b;
        Op(b, {fuzz::kOpPlace, kGuy});
        // Each of the two places can be stored as a float, but their sum of 6e38 is above the
        // limit of about 3.4e38, so the place of Hat in the world overflows.
        PutVector(b, 0, 3e38f, 0);
        Op(b, {fuzz::kOpPlace, kHat});
        PutVector(b, 0, 3e38f, 0);
        Frames(b, fuzz::kStepFrame, 1);
        Op(b, {fuzz::kOpDestroy, kGuy});
        Frames(b, fuzz::kStepFrame, 1);
        Save2("far_child_handed_on", b, {});
    }
}

// Meshes: the engine's writer with every slot raw, files whose slots carry compressed blocks
// (indices, positions, normals and tangents against their predictions, weights, coordinates), and
// headers whose counts their blocks cannot hold.
void MakeMeshSeeds()
{
    const float positions[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The four faces of a tetrahedron over the four positions. The two triangle sets share them,
    // two faces or six indices each.
    const uint16_t indices[12] = {0, 1, 2, 0, 3, 1, 0, 2, 3, 1, 3, 2};
    // Makes a buffer of four vertices and copies 4 * stride bytes into it, so the data must be at
    // least that long: 48 bytes at a stride of 12, which is just the size of the float tables used
    // here. The caller becomes the owner of the buffer.
    auto buffer = [](int32_t stride, const void* data) {
        auto* vb = new K5VertexBuffer;
        vb->Create(4, stride, 0);
        if (vb->Lock()) {
            std::memcpy(vb->mpLockedData, data, (size_t)4 * (size_t)stride);
            vb->Unlock();
        }
        return vb;
    };
    // Builds the mesh that both the raw and the compressed seeds start from. It comes back as a
    // plain pointer, and each caller deletes it after saving.
    auto make = [&](bool allSlots) {
        auto* mesh = new D3DMesh;
        mesh->mName = "seed.d3dmesh";
        mesh->mpPositions = buffer(12, positions);
        mesh->mpIndexBuffer = new K5IndexBuffer;
        mesh->mpIndexBuffer->Create(12, os::d3d::D3DFMT_INDEX16);
        if (mesh->mpIndexBuffer->Lock()) {
            for (int i = 0; i < 12; ++i)
                mesh->mpIndexBuffer->SetIndex(i, indices[i]);
            mesh->mpIndexBuffer->Unlock();
        }
        for (int k = 0; k < 2; ++k) {
            D3DMesh::TriangleSet* set = mesh->mTriangleSets.AddDefaultElement();
            // Set 0 starts at index 0 and set 1 at index 6, each with two triangles, so together
            // they use the 12 indices exactly. The highest vertex index is 3 for both.
            set->mStartIndex = 6 * k;
            set->mNumPrimitives = 2;
            set->mMaxVertIndex = 3;
            set->mhDiffuseMap = Handle<K5Texture>(String(k ? "b.d3dtx" : "a.d3dtx"));
        }
        if (allSlots) {
            // One table fills all the float slots. Each row adds up to 1, so it also works as a
            // set of weights; a slot with a smaller stride takes just the first bytes of the
            // table.
            float floats[4][3] = {{0.5f, 0.25f, 0.25f}, {1, 0, 0}, {0, 1, 0}, {0.2f, 0.3f, 0.5f}};
            const uint8_t bones[4][4] = {{0, 4, 8, 0}, {12, 0, 0, 0}, {80, 4, 0, 0}, {0, 0, 0, 0}};
            // Starts at 2 because slot 0 is the index buffer and slot 1 the positions, both made
            // above. Slots 5 and 11 have 4 bytes a vertex, slots 6 to 9 have 8 and the others 12.
            for (int slot = 2; slot < D3DMesh::kSlotCount; ++slot) {
                const int32_t stride = slot == 5 || slot == 11 ? 4 : (slot >= 6 && slot <= 9 ? 8 : 12);
                mesh->VertexSlot(slot) = buffer(stride, slot == 5 ? (const void*)bones : (const void*)floats);
            }
            mesh->mbVertexAlphaSupport = true;
            mesh->mbMeshHasSmoothNormalsSupport = true;
            mesh->mBonePalettes.AddDefaultElement()->AddDefaultElement()->mBoneName = Symbol("root");
            // Points the first set at the palette added just above, which holds the bone "root".
            // The second set keeps its default index.
            mesh->mTriangleSets[0].mBonePaletteIndex = 0;
            mesh->mSkinningData.AddDefaultElement()->mBoneCount = 1;
        }
        return mesh;
    };
    {
        D3DMesh* mesh = make(false);
        Save("mesh_file", "positions_only", Write(*mesh, false));
        delete mesh;
    }
    {
        D3DMesh* mesh = make(true);
        Save("mesh_file", "every_slot", Write(*mesh, false));
        Save("mesh_file", "every_slot_blocked", Write(*mesh, true));
        // The compressed bytes by slot number. Slots 0, 1, 2, 4 and 6 to 10 get a block; 3, 5 and
        // 11 are not in the map, so one file mixes both forms.
        std::map<int, std::vector<uint8_t>> packed;
        packed[0] = test::EncodeIndices(std::vector<uint16_t>(indices, indices + 12));
        test::StreamBlock p;
        p.kind = test::StreamKind::Positions;
        p.widthBits[0] = p.widthBits[1] = p.widthBits[2] = 4;
        // One raw run with three vertices for the mesh's four positions. With 4 bits for each axis
        // the codes reach from 0 to 15, and both ends are used; the middle vertex is a repeat, so
        // its own codes are just zeros.
        test::StreamRun run;
        run.quantised = false;
        run.rawRange = 1.0f;
        run.widths[0] = run.widths[1] = run.widths[2] = 4;
        run.vertices = {{false, {15, 7, 7}}, {true, {0, 0, 0}}, {false, {7, 0, 15}}};
        p.runs = {run};
        packed[1] = test::EncodeBlock(p);
        test::StreamBlock d;
        d.kind = test::StreamKind::Directions;
        test::StreamRun flat;
        flat.vertices.resize(3);
        flat.vertices[1].repeat = true;
        d.runs = {flat};
        // The same block of directions goes into slots 2 and 10, and the one for texture
        // coordinates into slots 6 to 9.
        packed[2] = test::EncodeBlock(d);
        packed[10] = test::EncodeBlock(d);
        // A copy of the positions block with another kind: the run, its widths and its codes stay
        // the same. A change to p above therefore also changes the weights and the texture
        // coordinates.
        test::StreamBlock w = p;
        w.kind = test::StreamKind::Weights;
        packed[4] = test::EncodeBlock(w);
        test::StreamBlock t = p;
        t.kind = test::StreamKind::TexCoords;
        for (int slot : {6, 7, 8, 9})
            packed[slot] = test::EncodeBlock(t);
        Save("mesh_file", "compressed", test::WriteMeshFile(*mesh, packed));
        delete mesh;
    }
    // Headers that claim far more than their payload holds: 134 000 000 indices over an empty
    // block, 22 000 000 positions over a block without runs.
    {
        D3DMesh mesh;
        mesh.mpIndexBuffer = new K5IndexBuffer;
        // The count is set directly and the buffer is never created, so making the seed needs no
        // memory for the indices. At two bytes each they would take 268 MB, and the block written
        // for them is six zero bytes.
        mesh.mpIndexBuffer->mNumIndicies = 134000000;
        Save("mesh_file", "index_count_over_its_block", test::WriteMeshFile(mesh, {{0, {0, 0, 0, 0, 0, 0}}}));
    }
    {
        D3DMesh mesh;
        mesh.mpPositions = new K5VertexBuffer;
        // Set without creating the buffer, as for the indices above: 22 000 000 vertices of 12
        // bytes would be 264 MB.
        mesh.mpPositions->mNumVerts = 22000000;
        mesh.mpPositions->mVertSize = 12;
        test::StreamBlock empty;
        empty.kind = test::StreamKind::Positions;
        Save("mesh_file", "position_count_over_its_block", test::WriteMeshFile(mesh, {{1, test::EncodeBlock(empty)}}));
    }
}

// ---- Handles naming resources of other types ----

// Inputs of fuzz_handle_types: a mesh, a class set and a scene ("fuzz.d3dmesh", "fuzz.prop",
// "fuzz.scene") whose handles name the target's fixed resources ("wood.d3dtx", "buoy.d3dmesh",
// "sign.font", "crate.prop", "dock.scene") and one another: every handle member of another type's
// resource, the same files with every handle of its own type, and names without an extension that
// one handle makes an entry for and another then asks for.
void MakeHandleTypeSeeds()
{
    using test::FileHandle;
    auto mesh = [](std::initializer_list<const char*> maps) {
        D3DMesh m;
        m.mName = "fuzz.d3dmesh";
        const float positions[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        m.mpPositions = new K5VertexBuffer;
        m.mpPositions->Create(3, 12, 0);
        if (m.mpPositions->Lock()) {
            std::memcpy(m.mpPositions->mpLockedData, positions, sizeof positions);
            m.mpPositions->Unlock();
        }
        m.mpIndexBuffer = new K5IndexBuffer;
        m.mpIndexBuffer->Create(3, os::d3d::D3DFMT_INDEX16);
        if (m.mpIndexBuffer->Lock()) {
            for (int i = 0; i < 3; ++i)
                m.mpIndexBuffer->SetIndex(i, (uint16_t)i);
            m.mpIndexBuffer->Unlock();
        }
        D3DMesh::TriangleSet* set = m.mTriangleSets.AddDefaultElement();
        set->mNumPrimitives = 1;
        set->mMaxVertIndex = 2;
        // The order of this array decides which map a name goes to: the first name becomes the
        // diffuse map, the second the light map, the third the bump map. Names beyond the eighth
        // are ignored, and slots without a name keep their default.
        Handle<K5Texture>* slots[] = {&set->mhDiffuseMap, &set->mhLightMap,  &set->mhBumpMap,
                                      &set->mhDetailMap,  &set->mhEnvMap,    &set->mhAmbientMap,
                                      &set->mhSpecularColorMap, &set->mhToonLightQuantized};
        size_t k = 0;
        for (const char* name : maps)
            if (k < std::size(slots))
                *slots[k++] = FileHandle<K5Texture>(name);
        return Write(m, false);
    };
    // The members are filled by position from braces, in the order mesh, font, scene, texture,
    // parents. The list of parents does not own its array, so a copy of a Names must not outlive
    // the braces it was made from.
    struct Names {
        const char* meshKey;
        const char* fontKey;
        const char* sceneKey;
        const char* textureKey;
        std::initializer_list<const char*> parents;
    };
    auto set = [](const Names& n) {
        PropertySet s;
        s.SetKeyValue<Handle<D3DMesh>>(Symbol("D3D Mesh"), FileHandle<D3DMesh>(n.meshKey));
        s.SetKeyValue<Handle<Font>>(Symbol("Text Font"), FileHandle<Font>(n.fontKey));
        s.SetKeyValue<Handle<Scene>>(Symbol("Next Scene"), FileHandle<Scene>(n.sceneKey));
        s.SetKeyValue<Handle<K5Texture>>(Symbol("Decal"), FileHandle<K5Texture>(n.textureKey));
        for (const char* parent : n.parents)
            s.mParentList.push_back(FileHandle<PropertySet>(parent));
        return test::WritePropertySetFile(s, false);
    };
    auto scene = [](std::initializer_list<const char*> references, std::initializer_list<const char*> parents,
                    const char* meshKey) {
        test::SceneBuilder b("fuzz.scene");
        for (const char* reference : references)
            b.AddReference(reference);
        Scene::AgentInfo* record = b.AddRecord("Crate", parents);
        b.SetKey(record, "D3D Mesh", FileHandle<D3DMesh>(meshKey));
        return b.Write(false);
    };
    // The names are shifted against the members: the mesh gets a mesh as its diffuse map, a font
    // as its light map and a property set as its bump map, and the set asks for a texture as its
    // mesh and a mesh as its font. The last map, "wood.d3dtx", is a real texture, so one good
    // handle stands among the wrong ones.
    Save("handle_types", "other_types",
         fuzz::JoinParts({mesh({"buoy.d3dmesh", "sign.font", "crate.prop", "dock.scene", "fuzz.prop", "wood.d3dtx"}),
                          set({"wood.d3dtx", "buoy.d3dmesh", "crate.prop", "sign.font", {"buoy.d3dmesh", "crate.prop"}}),
                          scene({"wood.d3dtx", "fuzz.prop", "dock.scene"}, {"sign.font", "fuzz.prop"}, "dock.scene")}));
    // The counterpart with matching types. The scene's record also uses two parts of the same
    // input, "fuzz.prop" as a parent and "fuzz.d3dmesh" as its mesh.
    Save("handle_types", "own_types",
         fuzz::JoinParts({mesh({"wood.d3dtx", "wood.d3dtx"}),
                          set({"buoy.d3dmesh", "sign.font", "dock.scene", "wood.d3dtx", {"crate.prop"}}),
                          scene({"dock.scene"}, {"crate.prop", "fuzz.prop"}, "fuzz.d3dmesh")}));
    // The same bare name is asked for under several types: "sign" as a texture, a mesh and a
    // scene, "buoy" as a texture, a font and a property set, "wood" as a scene and a mesh, and
    // "crate" as a texture and a scene.
    Save("handle_types", "names_without_extension",
         fuzz::JoinParts({mesh({"sign", "buoy"}), set({"sign", "buoy", "wood", "crate", {"dock"}}),
                          scene({"sign", "crate"}, {"buoy"}, "wood")}));
}

// ---- Effect binaries ----

// One binary of each kind of the effect set: the simple effect, a blur step (two passes), a mesh
// variant with every feature and one with light variants, and a deformable pre-Z effect; and one
// with a platform-1 and an unknown entry before the data.
void MakeEffectBinarySeeds()
{
    for (const char* name : {"Simple", "FX_GaussianBlurX2", "FX_DimSelection", "NormalMap3Lights_SKN1_BMP1_ENV1_SPC1_LGT1_AMB1",
                             "NormalMap3Lights_SKN0_BMP1_ENV0_SPC0_LGT1_AMB0_VND_2LGT", "ScenePreZ_Deformable"}) {
        // A name that the effect set does not know is passed over without a message, so after a
        // renaming the corpus merely gets smaller; the printed total is the place to notice it.
        EffectSetEntry entry;
        if (!FindEffectSetEntry(name, &entry))
            continue;
        Bytes bytes;
        if (WriteEffectSetBinary(entry, &bytes))
            Save("effect_binary", name, bytes);
    }
    EffectSetEntry entry;
    if (FindEffectSetEntry("SceneGlow", &entry)) {
        K5EffectBinary binary;
        FillEffectSetBinary(entry, &binary);
        const Bytes other = {1, 2, 3};
        binary.AddEntry(K5EffectBinary::kPlatformOther, other.data(), (uint32_t)other.size());
        // The number 7 plays the unknown platform. Both added entries have the same three bytes as
        // data, which are no effect.
        binary.AddEntry(7, other.data(), (uint32_t)other.size());
        Save("effect_binary", "SceneGlow_three_platforms", Write(binary, true));
    }
}

// Inputs of fuzz_raster_draw in its layout (fuzz/raster_draw.cpp), for the lists of small
// triangles of one colour: 24 triangles of two pixels each on a 16 x 16 target, plain writes, a
// stage set-up that makes another word of the vertices' colour than the colour itself, and
// vertex alphas other than 0xFF, so that the groups of eight and of sixteen start from them.
struct RasterSeed {
    // The defaults describe the plainest case: the vertex colour passes through both the colour
    // and the alpha stage unchanged, with no culling and no alpha test. Each seed changes just the
    // fields it is about.
    bool alphaTarget = false;
    enum Form { Stream, Up, Declaration } form = Stream;
    // As a D3DCOLOR this is alpha 80, red FF, green 20 and blue 10; PutU32 stores it as 10 20 FF
    // 80, the order in which Direct3D keeps the colour in a vertex.
    uint32_t colour = 0x80FF2010u;
    uint32_t factor = 0;
    uint8_t colourOp = os::d3d::D3DTOP_SELECTARG1, colourArg1 = os::d3d::D3DTA_DIFFUSE, colourArg2 = os::d3d::D3DTA_CURRENT;
    uint8_t alphaOp = os::d3d::D3DTOP_SELECTARG1, alphaArg1 = os::d3d::D3DTA_DIFFUSE, alphaArg2 = os::d3d::D3DTA_CURRENT;
    uint8_t cull = os::d3d::D3DCULL_NONE;
    bool alphaTest = false;
};

// The byte the target reads as stage argument `arg` ((byte % 7) | (byte & 0x30)).
uint8_t RasterArgByte(uint8_t arg)
{
    // Tries the bytes in order and returns the first that the target decodes to the wanted
    // argument. Diffuse, 0, is found at 0, and the texture factor, 3, at 3. Diffuse with the
    // complement bit, 0x10, is found at 21: 21 % 7 is 0 and 21 & 0x30 is 0x10. The counter is
    // wider than a byte so that the loop can reach 256 and end.
    for (uint32_t b = 0; b < 256; ++b)
        if (((b % 7) | (b & 0x30)) == arg)
            return (uint8_t)b;
    // For an argument that no byte decodes to. The value 0 stands for diffuse, so such an argument
    // would turn into the vertex colour without a message.
    return 0;
}

Bytes RasterDrawInput(const RasterSeed& seed)
{
    using namespace os::d3d;
    constexpr uint32_t kSide = 16, kTriangles = 24;
    // Triangle (x, y), (x + 4, y), (x, y + 1) covers the centres of (x, y) and (x + 1, y):
    // three a row, every other row. Positions in clip space (the transforms are identities).
    Bytes vertices;
    for (uint32_t t = 0; t < kTriangles; ++t) {
        // The last triangle, 23, begins at x = 1 + 5 * 2 = 11 and y = 1 + 2 * 7 = 15. Its corners
        // reach x = 15 and y = 16, so the whole list stays on the 16 x 16 target; more triangles
        // would leave it at the bottom.
        const float x = 1.0f + 5.0f * (float)(t % 3), y = 1.0f + 2.0f * (float)(t / 3);
        const float corners[3][2] = {{x, y}, {x + 4.0f, y}, {x, y + 1.0f}};
        for (const auto& c : corners) {
            // Turns pixels into clip space, where x runs from -1 to 1 and y points up, hence the
            // reversed sign on the next line: the pixel corner (1, 1) becomes (-0.875, 0.875). A
            // vertex is 16 bytes, three floats and the colour.
            PutFloat(vertices, c[0] / kSide * 2.0f - 1.0f);
            PutFloat(vertices, 1.0f - c[1] / kSide * 2.0f);
            PutFloat(vertices, 0.5f);
            PutU32(vertices, seed.colour);
        }
    }
    Bytes in;
    in.push_back(0xFF);  // 16 x 16
    in.push_back(seed.alphaTarget ? 1 : 0);
    // A triangle list without a depth surface: from a stream with an FVF, from the caller's
    // bytes with one, or from a stream with a declaration.
    in.push_back(seed.form == RasterSeed::Stream ? 0xC3 : (seed.form == RasterSeed::Up ? 0x63 : 0x87));
    // Stored as the count less one, so the byte is 23 for 24 triangles.
    in.push_back(kTriangles - 1);
    PutU32(in, 0);        // range
    PutU32(in, 0);        // base vertex
    PutU16(in, 0);        // minimum index
    in.push_back(0);      // start index
    PutU16(in, 0);        // start vertex
    in.push_back(0);      // 16-bit indices
    in.push_back(0);      // no programs
    // The vertices are 24 * 3 * 16 = 1152 bytes, well inside 16 bits. The size stands in the head
    // because the vertex bytes follow it without any other mark of their end.
    PutU16(in, (uint32_t)vertices.size());
    PutU16(in, 0);        // no indices
    in.push_back(0);      // no texture
    in.insert(in.end(), vertices.begin(), vertices.end());
    // Stream 0: 16 bytes a vertex; streams 1 and 2 unbound.
    in.insert(in.end(), {0, 16, 0, 0x40, 0, 0, 0x40, 0, 0});
    if (seed.form == RasterSeed::Declaration) {
        // Two elements: a FLOAT3 position at 0 and a D3DCOLOR colour at 12 of stream 0.
        in.insert(in.end(), {2, 0, 0, D3DDECLTYPE_FLOAT3, 0, 0, 0, 12, D3DDECLTYPE_D3DCOLOR, 1, 0});
    } else {
        in.push_back(1);  // XYZ | DIFFUSE
    }
    // States: the culling, no depth test; the alpha test (GREATEREQUAL 0x60) or none, no
    // blending; every channel written, Gouraud shading, no specular colour, no lighting.
    in.push_back((uint8_t)(seed.cull - 1));
    // Bit 0 turns the test on, and the comparison less one lies above it. D3DCMP_GREATEREQUAL is
    // 7, so the byte is 1 | 6 << 1 = 13.
    in.push_back(seed.alphaTest ? (uint8_t)(1 | (D3DCMP_GREATEREQUAL - 1) << 1) : 0);
    in.push_back(0);
    in.push_back(0x1F);
    in.push_back(0x60);  // alpha reference
    in.insert(in.end(), {0, 0, 0, 0});
    PutU32(in, 0);            // blend factor
    PutU32(in, seed.factor);  // texture factor
    PutU32(in, 0);            // depth bias
    for (int stage = 0; stage < 3; ++stage) {
        if (stage == 0) {
            // The operations are stored less one too: D3DTOP_SELECTARG1, 2, is written as 1.
            // D3DTOP_DISABLE is 1, so the zero bytes of the stages after the first turn them off.
            in.insert(in.end(), {(uint8_t)(seed.colourOp - 1), (uint8_t)(seed.alphaOp - 1), 0,
                                 RasterArgByte(seed.colourArg1), RasterArgByte(seed.colourArg2), 0,
                                 RasterArgByte(seed.alphaArg1), RasterArgByte(seed.alphaArg2)});
        } else {
            in.insert(in.end(), {0, 0, 0, 0, 0, 0, 0, 0});  // disabled
        }
        in.insert(in.end(), {0, 0});  // result into the current colour, coordinates 0
        // These fields are written for a disabled stage as well, because all stages have the same
        // length of 48 bytes: 8 for operations and arguments, 2, then 24 for these words, 5, 4, 1
        // and 4.
        for (int raw = 0; raw < 6; ++raw)
            PutU32(in, 0);
        in.insert(in.end(), {0, 0, 0, 0, 0});
        PutU32(in, 0);  // bias
        in.push_back(0);
        PutU32(in, 0);  // border
    }
    in.push_back(0);  // identity transforms
    // The sixteen floats are written although the byte before them asks for identity transforms;
    // they keep the viewport and the clear colour at their places in the input.
    for (int k = 0; k < 16; ++k)
        PutFloat(in, 0.0f);
    // The whole target as the viewport, depths 0 to 1.
    in.insert(in.end(), {0xF0, 0xF0});
    PutFloat(in, 0.0f);
    PutFloat(in, 1.0f);
    PutU32(in, 0xFF000000u);  // clear colour
    return in;
}

void MakeRasterDrawSeeds()
{
    using namespace os::d3d;
    RasterSeed seed;
    Save("raster_draw", "lists_x8_diffuse_alpha80", RasterDrawInput(seed));
    seed.alphaTarget = true;
    // With a factor of 80 in the three colour channels and FF in alpha, the product halves the
    // colour and keeps the alpha: 80FF2010 comes out as about 80801008.
    seed.factor = 0xFF808080u;
    seed.colourOp = seed.alphaOp = D3DTOP_MODULATE;
    seed.colourArg2 = seed.alphaArg2 = D3DTA_TFACTOR;
    Save("raster_draw", "lists_a8_diffuse_times_factor", RasterDrawInput(seed));
    // Starts again from the defaults; without this the operations and the factor of the seed
    // before would carry over.
    seed = RasterSeed{};
    seed.alphaTarget = true;
    seed.form = RasterSeed::Up;
    // The vertices have alpha 0. The colour comes from the factor and the alpha from the vertices,
    // through the second argument, so the result is 00C08020, which neither of the two words holds
    // by itself.
    seed.colour = 0x00C04020u;
    seed.factor = 0x40C08020u;
    seed.colourArg1 = D3DTA_TFACTOR;
    seed.alphaOp = D3DTOP_SELECTARG2;
    seed.alphaArg1 = D3DTA_TFACTOR;
    seed.alphaArg2 = D3DTA_DIFFUSE;
    seed.cull = D3DCULL_CCW;  // (the triangles turn clockwise: all drawn)
    Save("raster_draw", "lists_up_factor_alpha0_cull_ccw", RasterDrawInput(seed));
    seed = RasterSeed{};
    seed.form = RasterSeed::Declaration;
    seed.factor = 0x80402010u;
    // The sum runs per channel: red FF + 40 is held at FF, green gives 40 and blue 20. The alpha
    // is the complement of the vertex alpha 80, so 7F, which passes the test against the reference
    // of 60 and the triangles are drawn.
    seed.colourOp = D3DTOP_ADD;
    seed.colourArg2 = D3DTA_TFACTOR;
    seed.alphaArg1 = D3DTA_DIFFUSE | D3DTA_COMPLEMENT;
    seed.alphaTest = true;
    Save("raster_draw", "lists_declaration_add_alpha_test", RasterDrawInput(seed));
}

int main(int argc, char** argv)
{
    // Exactly one argument is accepted; anything else prints the usage and returns 2 before a
    // folder is touched.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    gOut = argv[1];
    // The engine state, the object cache and the device are set up once and shared by all
    // generators. They have to stand before the first call, since the generators make property
    // sets, textures, fonts and meshes, and the cache scope lasts until main returns.
    fuzz::BeginInput();
    fuzz::CacheScope cache;
    fuzz::EnsureDevice();
    MakeVersionRecordSeeds();
    MakeRulesSeeds();
    MakeActorMapSeeds();
    MakeZipSeeds();
    MakeCodeTreeSeeds();
    MakeAnimatedValueSeeds();
    MakeRegisteredTypeSeeds();
    MakeArchiveSeeds();
    MakeMetaStreamSeeds();
    MakePropFileSeeds();
    MakeSaveGameSeeds();
    MakeVertexStreamSeeds();
    MakeSceneFileSeeds();
    MakeImageFileSeeds();
    MakeDdsSeeds();
    MakeSceneOpenSeeds();
    MakeTextureSeeds();
    MakeAgentCallSeeds();
    MakePhysicsTriggerSeeds();
    MakeFontSeeds();
    MakeMeshSeeds();
    MakeHandleTypeSeeds();
    MakeEffectBinarySeeds();
    MakeRasterDrawSeeds();
    // Reports the number of saves, which makes a seed that was passed over visible as a smaller
    // total than in an earlier run.
    std::printf("%d seed files written under %s\n", gWritten, argv[1]);
    return 0;
}
