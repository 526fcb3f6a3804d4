// The muxer's output settings through IPersistStream: a round trip restores
// the name and the mode, the layout is the one documented, IsDirty follows
// the changes and the saves, and a stream that is short, of another version,
// not ours or otherwise unusable is refused with its own answer and changes
// nothing.
#include "filter/persisted_settings.h"
#include "tests/filter/filter_fixtures.h"
#include "tests/filter/memory_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace orvelle::test {
namespace {

// The settings as an application reads them back.
struct SinkState {
    WideString name;
    DWORD mode = 0;
    // Compares name and mode together, so a test that expects an unchanged state notices a change
    // in either.
    bool operator==(const SinkState&) const = default;
};

SinkState StateOf(MuxFilter& filter)
{
    SinkState state;
    LPOLESTR name = nullptr;
    // A filter without a name is expected to answer S_OK with a null string, which becomes an
    // empty name here.
    EXPECT_EQ(filter.GetCurFile(&name, nullptr), S_OK);
    state.name = name != nullptr ? WideString(name) : WideString();
    // The caller owns the string from GetCurFile, so it is freed once copied. Freeing null does
    // nothing, which covers a filter without a name.
    CoTaskMemFree(name);
    EXPECT_EQ(filter.GetMode(&state.mode), S_OK);
    return state;
}

class PersistedSettingsTest : public LiveObjectsBalanced {
protected:
    static ComPtr<IPersistStream> PersistOf(const OwnedMuxFilter& filter)
    {
        ComPtr<IPersistStream> persist;
        EXPECT_EQ(filter.Base()->QueryInterface(IID_IPersistStream, persist.PutVoid()), S_OK);
        return persist;
    }

    // Members are built in this order, and the two interfaces are queried from the filters, so the
    // filters must stay above them. On the way out the interfaces are released first.
    OwnedMuxFilter saved;
    OwnedMuxFilter loaded;
    ComPtr<IPersistStream> savedPersist = PersistOf(saved);
    ComPtr<IPersistStream> loadedPersist = PersistOf(loaded);
};

TEST_F(PersistedSettingsTest, ARoundTripRestoresTheNameAndTheModeAndLeavesBothClean)
{
    // Reaches beyond one code unit per character: the last character before the extension is a
    // surrogate pair in UTF-16 and four bytes in UTF-8, so a conversion that handles units singly
    // would not bring it back.
    const WideString name = Wide(u"D:\\録画\\Größe \U0001F3A5.mp4");
    ASSERT_EQ(saved->SetFileName(name.c_str(), nullptr), S_OK);
    ASSERT_EQ(saved->SetMode(AM_FILE_OVERWRITE), S_OK);
    MemoryStream stream;
    ASSERT_EQ(savedPersist->Save(&stream, TRUE), S_OK);
    EXPECT_EQ(savedPersist->IsDirty(), S_FALSE);
    ULARGE_INTEGER largest{};
    ASSERT_EQ(savedPersist->GetSizeMax(&largest), S_OK);
    // GetSizeMax promises an upper bound, not the exact size, so the saved bytes may be fewer.
    EXPECT_LE(stream.bytes.size(), largest.QuadPart);

    ASSERT_EQ(loadedPersist->Load(&stream), S_OK);
    EXPECT_EQ(StateOf(*loaded), (SinkState{name, AM_FILE_OVERWRITE}));
    EXPECT_EQ(loadedPersist->IsDirty(), S_FALSE);
    // Neither Save nor Load may keep a reference to the stream, which lives on this test's stack.
    EXPECT_EQ(stream.References(), 0);

    CLSID classId = GUID_NULL;
    ASSERT_EQ(loadedPersist->GetClassID(&classId), S_OK);
    EXPECT_TRUE(IsEqualCLSID(classId, MuxerClassId));
}

// A graph saved by an earlier build must load in a later one: the bytes are
// fixed.
TEST_F(PersistedSettingsTest, SavesTheDocumentedLayout)
{
    ASSERT_EQ(saved->SetFileName(Wide(u"é.mp4").c_str(), nullptr), S_OK);
    ASSERT_EQ(saved->SetMode(AM_FILE_OVERWRITE), S_OK);
    MemoryStream stream;
    ASSERT_EQ(savedPersist->Save(&stream, TRUE), S_OK);
    // Signature, version 1, name length 6, mode 1, then the name, with numbers low byte first. The
    // length counts UTF-8 bytes and not characters: é takes two, so the five characters make 6.
    const Bytes expected = {'O', 'M', 'u', 'x', 1, 0, 6, 0, 1, 0, 0, 0, 0xC3, 0xA9, '.', 'm', 'p', '4'};
    EXPECT_EQ(stream.bytes, expected);
}

TEST_F(PersistedSettingsTest, SettingsWithoutANameLoadAsNoName)
{
    MemoryStream stream;
    ASSERT_EQ(savedPersist->Save(&stream, TRUE), S_OK);
    EXPECT_EQ(stream.bytes.size(), PersistedSettings::HeaderBytes);
    // The loading filter gets a name first, so an empty one in the stream has to clear it and not
    // merely leave the setting alone.
    ASSERT_EQ(loaded->SetFileName(Wide(u"named.mp4").c_str(), nullptr), S_OK);
    ASSERT_EQ(loadedPersist->Load(&stream), S_OK);
    EXPECT_EQ(StateOf(*loaded), SinkState{});
}

// What follows the settings in the stream is the next reader's.
TEST_F(PersistedSettingsTest, LoadReadsNothingPastTheSettings)
{
    ASSERT_EQ(saved->SetFileName(Wide(u"a.mp4").c_str(), nullptr), S_OK);
    MemoryStream stream;
    ASSERT_EQ(savedPersist->Save(&stream, TRUE), S_OK);
    const std::size_t settingsBytes = stream.bytes.size();
    stream.bytes.insert(stream.bytes.end(), {'N', 'E', 'X', 'T'});
    ASSERT_EQ(loadedPersist->Load(&stream), S_OK);
    // With a 12-byte header and the 5 bytes of the name, reading must stop at 17, although four
    // more bytes are there. A reader that fetched ahead would take them from whoever reads next.
    EXPECT_EQ(stream.position, settingsBytes);
}

TEST_F(PersistedSettingsTest, IsDirtyFollowsTheChangesAndTheSavesThatClearIt)
{
    MemoryStream stream;
    EXPECT_EQ(savedPersist->IsDirty(), S_FALSE) << "a new filter has nothing to save";
    // An empty name and mode 2 are both refused, and the flag may be set only after a change has
    // been accepted.
    EXPECT_EQ(saved->SetFileName(WideString().c_str(), nullptr), E_INVALIDARG);
    EXPECT_EQ(saved->SetMode(2), E_INVALIDARG);
    EXPECT_EQ(savedPersist->IsDirty(), S_FALSE) << "refused changes change nothing";
    ASSERT_EQ(saved->SetFileName(Wide(u"a.mp4").c_str(), nullptr), S_OK);
    EXPECT_EQ(savedPersist->IsDirty(), S_OK);
    // FALSE writes the settings but leaves the flag, as when a copy is saved and the original
    // still has changes.
    ASSERT_EQ(savedPersist->Save(&stream, FALSE), S_OK);
    EXPECT_EQ(savedPersist->IsDirty(), S_OK) << "a save that keeps the flag";
    ASSERT_EQ(savedPersist->Save(&stream, TRUE), S_OK);
    EXPECT_EQ(savedPersist->IsDirty(), S_FALSE);
    // The flag was cleared just before, so this shows that the mode alone makes the settings
    // dirty.
    ASSERT_EQ(saved->SetMode(AM_FILE_OVERWRITE), S_OK);
    EXPECT_EQ(savedPersist->IsDirty(), S_OK);
}

TEST_F(PersistedSettingsTest, AFailedSaveKeepsTheSettingsDirty)
{
    ASSERT_EQ(saved->SetFileName(Wide(u"a.mp4").c_str(), nullptr), S_OK);
    MemoryStream failing;
    failing.writeResult = E_FAIL;
    EXPECT_EQ(savedPersist->Save(&failing, TRUE), E_FAIL);
    MemoryStream full;
    // Room for 7 bytes ends inside the 12-byte header, so the save fails partway and not at its
    // first byte. Both saves ask for the flag to be cleared, which must wait until all is written.
    full.writeRoom = 7;
    EXPECT_EQ(savedPersist->Save(&full, TRUE), STG_E_MEDIUMFULL);
    EXPECT_EQ(savedPersist->IsDirty(), S_OK);
}

TEST_F(PersistedSettingsTest, NullArgumentsAreRefused)
{
    EXPECT_EQ(savedPersist->Load(nullptr), E_POINTER);
    EXPECT_EQ(savedPersist->Save(nullptr, TRUE), E_POINTER);
    EXPECT_EQ(savedPersist->GetSizeMax(nullptr), E_POINTER);
    EXPECT_EQ(savedPersist->GetClassID(nullptr), E_POINTER);
}

// Settings bytes: the header of a name of `nameBytes` bytes in `mode`,
// followed by `name`.
Bytes Layout(std::uint16_t version, std::uint16_t nameBytes, std::uint32_t mode, const Bytes& name)
{
    // The length comes from the argument and not from the name, so a case can claim 5 bytes and
    // supply 3. Low byte first: 260 is 0x0104 and is stored as 4, 1.
    Bytes bytes = {'O',
                   'M',
                   'u',
                   'x',
                   static_cast<std::uint8_t>(version),
                   static_cast<std::uint8_t>(version >> 8),
                   static_cast<std::uint8_t>(nameBytes),
                   static_cast<std::uint8_t>(nameBytes >> 8)};
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<std::uint8_t>(mode >> shift));
    }
    bytes.insert(bytes.end(), name.begin(), name.end());
    return bytes;
}

Bytes Cut(Bytes bytes, std::size_t length)
{
    // Used to shorten: a header cut to 9 bytes keeps signature, version and name length, and one
    // of the mode's four bytes. A greater length would add zeros.
    bytes.resize(length);
    return bytes;
}

Bytes Ascii(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

struct BadStreamCase {
    const char* name;
    Bytes bytes;
    HRESULT expected;
    // What the stream itself returns on a read; S_OK unless the case is about a failing stream.
    HRESULT readResult = S_OK;
};

class BadStreams : public PersistedSettingsTest, public testing::WithParamInterface<BadStreamCase> {};

TEST_P(BadStreams, AreRefusedAndChangeNothing)
{
    // Name and mode both differ from a new filter's, so a load that reset or half applied the
    // settings before failing would show.
    ASSERT_EQ(loaded->SetFileName(Wide(u"kept.mp4").c_str(), nullptr), S_OK);
    ASSERT_EQ(loaded->SetMode(AM_FILE_OVERWRITE), S_OK);
    const SinkState before = StateOf(*loaded);
    MemoryStream stream(GetParam().bytes);
    stream.readResult = GetParam().readResult;
    EXPECT_EQ(loadedPersist->Load(&stream), GetParam().expected);
    EXPECT_EQ(StateOf(*loaded), before);
    // The changes made above are still unsaved, and a refused load must not clear their flag.
    EXPECT_EQ(loadedPersist->IsDirty(), S_OK);
}

// The answer tells the caller why. A wrong signature wins over shortness: "<?xml" is foreign after
// 5 bytes, while "OMu" matches as far as it goes and so ends early. Content is checked too: mode 2
// is unknown, 0xC3 must be followed by a continuation byte and 0x28 is none, and a zero inside the
// name would cut it short as a string. An error from the stream is passed on unchanged.
INSTANTIATE_TEST_SUITE_P(
    Streams, BadStreams,
    testing::Values(
        BadStreamCase{"Empty", {}, PersistedSettings::StreamEndsEarly},
        BadStreamCase{"SignatureCut", Ascii("OMu"), PersistedSettings::StreamEndsEarly},
        BadStreamCase{"HeaderCut", Cut(Layout(1, 0, 0, {}), 9), PersistedSettings::StreamEndsEarly},
        BadStreamCase{"NameCut", Layout(1, 5, 0, Ascii("a.m")), PersistedSettings::StreamEndsEarly},
        BadStreamCase{"Foreign", Ascii("RIFF$WAVEfmt "), PersistedSettings::NotSettingsLayout},
        BadStreamCase{"ForeignAndShort", Ascii("<?xml"), PersistedSettings::NotSettingsLayout},
        BadStreamCase{"LaterVersion", Layout(2, 5, 0, Ascii("a.mp4")), PersistedSettings::OtherLayoutVersion},
        BadStreamCase{"VersionZero", Layout(0, 5, 0, Ascii("a.mp4")), PersistedSettings::OtherLayoutVersion},
        BadStreamCase{"NameTooLong", Layout(1, 260, 0, Bytes(260, 'a')), E_INVALIDARG},
        BadStreamCase{"UnknownMode", Layout(1, 5, 2, Ascii("a.mp4")), E_INVALIDARG},
        BadStreamCase{"NameNotUtf8", Layout(1, 6, 0, Bytes{'a', 0xC3, 0x28, '.', 'm', 'p'}), E_INVALIDARG},
        BadStreamCase{"NameWithAZero", Layout(1, 5, 0, Bytes{'a', 0, '.', 'm', 'p'}), E_INVALIDARG},
        BadStreamCase{"StreamFails", Layout(1, 5, 0, Ascii("a.mp4")), E_UNEXPECTED, E_UNEXPECTED}),
    [](const testing::TestParamInfo<BadStreamCase>& info) { return std::string(info.param.name); });

TEST_F(PersistedSettingsTest, TheLongestNameLoads)
{
    // One byte for each character, so the limit in bytes is also the length of the name, and
    // widening byte by byte gives the expected string.
    const Bytes longest(OutputPathMaxNameBytes, 'a');
    MemoryStream stream(Layout(1, OutputPathMaxNameBytes, 0, longest));
    ASSERT_EQ(loadedPersist->Load(&stream), S_OK);
    EXPECT_EQ(StateOf(*loaded).name, WideString(longest.begin(), longest.end()));
}

} // namespace
} // namespace orvelle::test
