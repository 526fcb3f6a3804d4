// The muxer filter as a COM object: creation, interfaces and references, its
// pins, the version, and the output path and mode through IFileSinkFilter2.
#include "tests/filter/filter_fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace orvelle::test {
namespace {

// Looks at the muxer filter as a COM client would, without starting it or connecting its pins. The
// tests compare counts around each call: references on the filter, references on an outer object,
// and live objects. Setters are checked through their getters, with a good value set first so that
// a refused one can be seen to leave it in place. Tables of cases cover the interfaces, the output
// names and the sink modes.
class MuxFilterObject : public LiveObjectsBalanced {};

TEST_F(MuxFilterObject, CreateGivesAnObjectWithoutReferencesThatTheFirstReleaseDestroys)
{
    const LONG live = LiveObjectCount();
    HRESULT result = E_FAIL;
    // The new object comes back with a count of zero, so the caller must take a reference before
    // anything releases one.
    ComObject* object = MuxFilter::Create(nullptr, &result);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(result, S_OK);
    // The filter and its two pins.
    EXPECT_EQ(LiveObjectCount(), live + 3);
    EXPECT_EQ(object->InnerAddRef(), 1u);
    // Dropping the only reference destroys the filter together with both pins, which brings the
    // live count back to where it began.
    EXPECT_EQ(object->InnerRelease(), 0u);
    EXPECT_EQ(LiveObjectCount(), live);
}

struct InterfaceCase {
    const char* name;
    const IID* iid;
    // Anything other than S_OK is treated as a refusal, which must give a null answer and add no
    // reference.
    HRESULT expected;
};

class MuxFilterInterfaces : public MuxFilterObject, public testing::WithParamInterface<InterfaceCase> {};

TEST_P(MuxFilterInterfaces, AnswerAddsOneReferenceOnTheFilter)
{
    OwnedMuxFilter filter;
    const LONG before = ReferencesOn(filter.Base());
    // Points at itself, so it is not null beforehand; a refused query passes only if it really
    // writes null.
    void* answer = &answer;
    ASSERT_EQ(filter.Base()->QueryInterface(*GetParam().iid, &answer), GetParam().expected);
    if (GetParam().expected != S_OK) {
        EXPECT_EQ(answer, nullptr);
        EXPECT_EQ(ReferencesOn(filter.Base()), before);
        return;
    }
    ASSERT_NE(answer, nullptr);
    // The reference is counted on the filter whichever interface it was taken through, so a
    // release through that interface gives it back.
    EXPECT_EQ(ReferencesOn(filter.Base()), before + 1);
    static_cast<IUnknown*>(answer)->Release();
    EXPECT_EQ(ReferencesOn(filter.Base()), before);
}

// The last two belong to pins, not to the filter, so asking the filter for them must fail.
INSTANTIATE_TEST_SUITE_P(
    Identifiers, MuxFilterInterfaces,
    testing::Values(InterfaceCase{"Unknown", &IID_IUnknown, S_OK}, InterfaceCase{"BaseFilter", &IID_IBaseFilter, S_OK},
                    InterfaceCase{"MediaFilter", &IID_IMediaFilter, S_OK},
                    InterfaceCase{"Persist", &IID_IPersist, S_OK}, InterfaceCase{"MovieSetup", &IID_IAMovieSetup, S_OK},
                    InterfaceCase{"FileSink", &IID_IFileSinkFilter, S_OK},
                    InterfaceCase{"FileSink2", &IID_IFileSinkFilter2, S_OK},
                    InterfaceCase{"PersistStream", &IID_IPersistStream, S_OK},
                    InterfaceCase{"MediaSeeking", &IID_IMediaSeeking, S_OK},
                    InterfaceCase{"MuxerVersion", &IID_IMuxerVersion, S_OK},
                    InterfaceCase{"MiscFlags", &IID_IAMFilterMiscFlags, S_OK},
                    InterfaceCase{"Pin", &IID_IPin, E_NOINTERFACE},
                    InterfaceCase{"MemInputPin", &IID_IMemInputPin, E_NOINTERFACE}),
    [](const testing::TestParamInfo<InterfaceCase>& info) { return std::string(info.param.name); });

TEST_F(MuxFilterObject, AggregatedFilterForwardsItsOwnInterfacesToTheOuterObject)
{
    // Declared outside the block so that it outlives the filter, which calls it for every
    // forwarded reference.
    FakeUnknown outer;
    {
        OwnedMuxFilter filter(SystemWorkerClock(), &outer);
        ComPtr<IPersistStream> persist;
        // The inner query is answered by the filter itself; an ordinary QueryInterface would go to
        // the outer object. These two interfaces are asked for, while the other three are reached
        // by a cast.
        ASSERT_EQ(filter->InnerQueryInterface(IID_IPersistStream, persist.PutVoid()), S_OK);
        ComPtr<IMediaSeeking> seeking;
        ASSERT_EQ(filter->InnerQueryInterface(IID_IMediaSeeking, seeking.PutVoid()), S_OK);
        IUnknown* added[] = {static_cast<IFileSinkFilter2*>(&*filter), static_cast<IMuxerVersion*>(&*filter),
                             static_cast<IAMFilterMiscFlags*>(&*filter), persist.Get(), seeking.Get()};
        // Gives back the references the inner queries took, so each round of the loop starts from
        // zero on the outer object. The raw pointers in the array are used on, which relies on the
        // filter still being alive.
        persist.Reset();
        seeking.Reset();
        for (IUnknown* secondary : added) {
            secondary->AddRef();
            // Every interface must count on the outer object: 0 to 1 on AddRef, back to 0 on
            // Release. One that counted on the filter instead would break the aggregate's single
            // identity.
            EXPECT_EQ(outer.References(), 1);
            secondary->Release();
            EXPECT_EQ(outer.References(), 0);
            void* answer = nullptr;
            secondary->QueryInterface(IID_IBaseFilter, &answer);
            EXPECT_TRUE(IsEqualIID(outer.lastQueried, IID_IBaseFilter));
        }
    }
    EXPECT_EQ(outer.References(), 0);
}

TEST_F(MuxFilterObject, IdentifiesItselfAndRegistersOnlyThroughTheModule)
{
    OwnedMuxFilter filter;
    CLSID classId{};
    ASSERT_EQ(filter.Base()->GetClassID(&classId), S_OK);
    EXPECT_TRUE(IsEqualCLSID(classId, MuxerClassId));
    // S_FALSE is a success code that says nothing was done, so a caller that tries to register
    // through the filter does not see an error.
    EXPECT_EQ(filter->Register(), S_FALSE);
    EXPECT_EQ(filter->Unregister(), S_FALSE);
    EXPECT_EQ(filter->GetMiscFlags(), static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_RENDERER));
}

// The text comes from the project's version, as the build wrote it into the
// public header.
TEST_F(MuxFilterObject, VersionStringIsTheProjectsVersionWithItsTerminatorAndNothingMore)
{
    OwnedMuxFilter filter;
    // Four characters longer than the version needs and filled with '#', so that writing too far
    // can be seen.
    WCHAR buffer[MuxerVersionLength + 4];
    std::fill(std::begin(buffer), std::end(buffer), WCHAR{'#'});
    ASSERT_EQ(filter->GetVersionString(buffer), S_OK);
    const std::string projectVersion = ORVELLE_PROJECT_VERSION;
    // Building the string from the buffer stops at the terminator, so a missing one would drag '#'
    // characters into the comparison.
    EXPECT_EQ(WideString(buffer), WideString(projectVersion.begin(), projectVersion.end()));
    // Still '#', so the terminator lies within MuxerVersionLength characters, and a buffer of
    // exactly that length is enough.
    EXPECT_EQ(buffer[MuxerVersionLength], WCHAR{'#'});
    EXPECT_EQ(filter->GetVersionString(nullptr), E_INVALIDARG);
}

TEST_F(MuxFilterObject, HasTwoInputPinsWhateverIsConnected)
{
    OwnedMuxFilter filter;
    EXPECT_EQ(filter->CountPins(), 2);
    // Just past the end and below zero both give null, which is how callers learn that there is no
    // such pin.
    EXPECT_EQ(filter->PinAt(2), nullptr);
    EXPECT_EQ(filter->PinAt(-1), nullptr);
    const char16_t* names[] = {u"Input Pin 1", u"Input Pin 2"};
    for (int index = 0; index < 2; ++index) {
        ComPtr<IPin> found;
        // The same text serves as the identifier FindPin takes and as the name QueryPinInfo
        // reports.
        ASSERT_EQ(filter->FindPin(Wide(names[index]).c_str(), found.Put()), S_OK);
        EXPECT_EQ(found.Get(), filter.Pin(index));
        PIN_INFO info{};
        ASSERT_EQ(found->QueryPinInfo(&info), S_OK);
        EXPECT_EQ(info.dir, PINDIR_INPUT);
        EXPECT_EQ(WideString(info.achName), Wide(names[index]));
        EXPECT_EQ(info.pFilter, filter.Base());
        // QueryPinInfo hands out the filter with a reference of its own; keeping it would hold the
        // filter alive past its owner.
        info.pFilter->Release();
    }
    ComPtr<IPin> missing;
    EXPECT_EQ(filter->FindPin(Wide(u"Output").c_str(), missing.Put()), VFW_E_NOT_FOUND);
}

TEST_F(MuxFilterObject, PinReferencesKeepTheFilterAlive)
{
    const LONG live = LiveObjectCount();
    OwnedMuxFilter filter;
    IPin* pin = filter.Pin(1);
    // A pin has no separate lifetime: a reference on it holds the whole filter, so all three
    // objects survive the owner's Reset and go with this one's Release.
    pin->AddRef();
    filter.Reset();
    EXPECT_EQ(LiveObjectCount(), live + 3);
    PIN_DIRECTION direction = PINDIR_OUTPUT;
    EXPECT_EQ(pin->QueryDirection(&direction), S_OK);
    pin->Release();
    EXPECT_EQ(LiveObjectCount(), live);
}

// The output path. A UTF-8 form of up to 259 bytes fits, with its terminator,
// in the 260 the writer opens.
WideString Repeated(char16_t character, std::size_t count)
{
    return WideString(count, static_cast<WCHAR>(character));
}

struct NameCase {
    // Used as the googletest case name, so it must be unique and free of spaces and punctuation.
    const char* name;
    WideString text;
    bool accepted;
};

class OutputNames : public MuxFilterObject, public testing::WithParamInterface<NameCase> {};

TEST_P(OutputNames, AcceptedNamesComeBackAndRefusedOnesLeaveTheEarlierName)
{
    OwnedMuxFilter filter;
    const WideString earlier = Wide(u"earlier.mp4");
    // Gives the refused cases something to preserve; without it a setter that cleared the name on
    // failure would pass unseen.
    ASSERT_EQ(filter->SetFileName(earlier.c_str(), nullptr), S_OK);
    const NameCase& name = GetParam();
    EXPECT_EQ(filter->SetFileName(name.text.c_str(), nullptr), name.accepted ? S_OK : E_INVALIDARG);
    LPOLESTR current = nullptr;
    ASSERT_EQ(filter->GetCurFile(&current, nullptr), S_OK);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(WideString(current), name.accepted ? name.text : earlier);
    // GetCurFile returns its own allocation each time, and the caller must free it with
    // CoTaskMemFree.
    CoTaskMemFree(current);
}

// The limit counts UTF-8 bytes, not characters: 257 + 2 = 259 fits and 258 + 2 = 260 does not; 86
// three-byte characters make 258 and fit, 87 make 261 and do not. The two lone surrogates are
// halves of the pair in the accepted clip name and have no UTF-8 form by themselves.
INSTANTIATE_TEST_SUITE_P(
    Names, OutputNames,
    testing::Values(NameCase{"Plain", Wide(u"C:\\Recordings\\take 1.mp4"), true},
                    NameCase{"Accented", Wide(u"C:\\Aufnahmen\\Größe é.mp4"), true},
                    NameCase{"Cjk", Wide(u"D:\\録画\\テスト.mp4"), true},
                    NameCase{"SurrogatePair", Wide(u"clip \U0001F3A5.mp4"), true},
                    NameCase{"LongestAscii", Repeated(u'a', 259), true},
                    NameCase{"AsciiOneTooLong", Repeated(u'a', 260), false},
                    NameCase{"TwoByteCharacterAtTheEnd", Repeated(u'a', 257) + Wide(u"é"), true},
                    NameCase{"TwoByteCharacterOneTooLong", Repeated(u'a', 258) + Wide(u"é"), false},
                    NameCase{"LongestThreeByteCharacters", Repeated(u'録', 86), true},
                    NameCase{"ThreeByteCharactersTooLong", Repeated(u'録', 87), false},
                    NameCase{"LoneHighSurrogate", Wide(u"clip ") + WideString(1, WCHAR(0xD83C)) + Wide(u".mp4"), false},
                    NameCase{"LoneLowSurrogate", WideString(1, WCHAR(0xDFA5)) + Wide(u".mp4"), false},
                    NameCase{"Empty", WideString(), false}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST_F(MuxFilterObject, NoNameBeforeTheFirstSetFileNameAndNullArguments)
{
    OwnedMuxFilter filter;
    LPOLESTR current = nullptr;
    ASSERT_EQ(filter->GetCurFile(&current, nullptr), S_OK);
    ASSERT_NE(current, nullptr);
    // Having no name yet is not an error: the caller gets an allocated empty string, which it
    // frees like any other.
    EXPECT_EQ(current[0], WCHAR{0});
    CoTaskMemFree(current);
    EXPECT_EQ(filter->GetCurFile(nullptr, nullptr), E_POINTER);
    // A null name is a bad argument, while a null place for the answer above is a pointer error.
    EXPECT_EQ(filter->SetFileName(nullptr, nullptr), E_INVALIDARG);
}

struct ModeCase {
    const char* name;
    DWORD flags;
    bool accepted;
};

class SinkModes : public MuxFilterObject, public testing::WithParamInterface<ModeCase> {};

TEST_P(SinkModes, AcceptedModesComeBackAndRefusedOnesLeaveTheEarlierMode)
{
    OwnedMuxFilter filter;
    // Preset to all bits, so the zero expected before any SetMode has to be written by GetMode.
    DWORD mode = 0xFFFFFFFF;
    ASSERT_EQ(filter->GetMode(&mode), S_OK);
    EXPECT_EQ(mode, 0u) << "before any SetMode";
    // A mode other than zero, so that both a refusal that resets the mode and an accepted 0 that
    // is ignored would show.
    ASSERT_EQ(filter->SetMode(AM_FILE_OVERWRITE), S_OK);
    EXPECT_EQ(filter->SetMode(GetParam().flags), GetParam().accepted ? S_OK : E_INVALIDARG);
    ASSERT_EQ(filter->GetMode(&mode), S_OK);
    EXPECT_EQ(mode, GetParam().accepted ? GetParam().flags : DWORD{AM_FILE_OVERWRITE});
    EXPECT_EQ(filter->GetMode(nullptr), E_POINTER);
}

// Flags are taken or refused as a whole: the overwrite flag together with an unknown bit is
// refused, not masked down to the known part.
INSTANTIATE_TEST_SUITE_P(Modes, SinkModes,
                         testing::Values(ModeCase{"None", 0, true}, ModeCase{"Overwrite", AM_FILE_OVERWRITE, true},
                                         ModeCase{"UnknownFlag", 2, false},
                                         ModeCase{"OverwriteAndMore", AM_FILE_OVERWRITE | 2, false},
                                         ModeCase{"HighBit", 0x80000000u, false},
                                         ModeCase{"AllBits", 0xFFFFFFFFu, false}),
                         [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvelle::test
