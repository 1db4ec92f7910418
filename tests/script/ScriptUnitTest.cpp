/*
 * Tests for zScriptUnit, which binds one Squirrel class instance to a native owner and calls its
 * methods through the fixture's master and VM. Each test writes unit.nut, builds a unit with
 * NewUnit, opens it, and then calls members by name or through a cached handle, checking the log
 * text and the VM stack top. A runtime error in any unit stops every unit of the same master, so
 * later SetupFunctionCall calls fail. The last tests read units from ZML tags and write them back.
 */
#include "ScriptTestSupport.h"

#include "framework/metafile/zMetaTag.h"
#include "script/SqSafePtr.h"
#include "script/zScriptUnit.h"
#include "support/ZmlText.h"

#include <memory>
#include <ostream>

namespace {

// Native "Describe(handle)": "<kind>:<object address matches>" of a handle.
void* describedObject = nullptr;

// Native callback. A handle that SqGetSafePtr cannot read suspends the VM instead of returning a
// string. Otherwise it returns the pointer kind that SqGetSafePtrType reports, then ":same" or
// ":other".
SQInteger Describe(HSQUIRRELVM v)
{
    void* object = nullptr;
    if (!SqGetSafePtr(v, 2, &object, 0))
        return sq_suspendvm(v);
    // The result is ":same" only when the handle points at describedObject, which SetUp sets to
    // the fixture's owner. A unit that passes its own owner therefore prints ":same".
    const std::string text = std::to_string(SqGetSafePtrType(v, 2)) + (object == describedObject ? ":same" : ":other");
    sq_pushstring(v, text.c_str(), -1);
    return 1;
}

class ScriptUnit : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        Register("Describe", Describe);
        // This is reset in every SetUp because each test has a new fixture, so the owner's address
        // changes.
        describedObject = &owner;
        dir.Write("unit.nut", "class Player {\n"
                              "  speed = 0; name = \"\"; ratio = 0.0;\n"
                              "  function OnSetup(owner) { print(\"setup \" + Describe(owner)); }\n"
                              "  function OnUpdate(owner, dt) { print(\"update \" + Describe(owner) + \" \" + dt); }\n"
                              "  function Report(owner) { print(typeof speed + \" \" + speed + \" \" + typeof ratio + "
                              "\" \" + ratio + \" \" + name + \" \" + (\"unknown\" in this)); }\n"
                              "  function Fail(owner) { throw \"callback failed\"; }\n"
                              "  function Recurse(owner) { local r = Recurse(owner); return r; }\n"
                              "  function RecurseThroughNative(owner) {\n"
                              "    local r = [owner].map(RecurseThroughNative.bindenv(this)); return r;\n"
                              "  }\n"
                              "  function Tick() { print(\"tick\"); }\n"
                              "}\n");
    }

    // The unit is returned closed, with its owner set to the fixture's owner. Callers must call
    // OpenScriptUnit before they call anything.
    std::unique_ptr<zScriptUnit> NewUnit(const char* script = "unit.nut", const char* className = "Player")
    {
        auto unit = std::make_unique<zScriptUnit>(&master);
        unit->Script = script;
        unit->Class = className;
        unit->SetOwner(&owner, SqPtrItem);
        return unit;
    }

    // When cached is given, name may be null. SetupFunctionCall pushes the owner itself, so 0 here
    // counts only extra arguments.
    bool CallMethod(zScriptUnit& unit, const char* name, const HSQOBJECT* cached = nullptr)
    {
        if (!unit.SetupFunctionCall(name, cached))
            return false;
        return unit.DoFunctionCall(0);
    }

    // Only the address of this field is used, as the owner handle. Its value is never read.
    int owner = 0;
};

TEST_F(ScriptUnit, CallsPassTheOwnerHandleFirst)
{
    auto unit = NewUnit();
    ASSERT_TRUE(unit->OpenScriptUnit());
    EXPECT_TRUE(unit->IsOpened());
    const SQInteger top = sq_gettop(v);
    ASSERT_TRUE(unit->SetupFunctionCall("OnUpdate"));
    // This extra argument follows the owner that SetupFunctionCall pushed, which is why
    // DoFunctionCall is given 1.
    sq_pushfloat(v, 0.5f);
    ASSERT_TRUE(unit->DoFunctionCall(1));
    // DoFunctionCall leaves the stack where it was before the call was set up.
    EXPECT_EQ(sq_gettop(v), top);

    // A cached member is called the same way.
    HSQOBJECT setup;
    ASSERT_TRUE(unit->GetInstanceMember("OnSetup", setup));
    EXPECT_TRUE(CallMethod(*unit, nullptr, &setup));
    unit->ReleaseMember(setup);
    EXPECT_TRUE(sq_isnull(setup));

    EXPECT_EQ(Text(), "Script unit instantiating class 'Player'.\n"
                      "[S] update 23:same 0.5\n"
                      "[S] setup 23:same\n");
    // Both the by-name call and the cached call are counted.
    EXPECT_EQ(master.GetUnitCallCount(), 2);
}

TEST_F(ScriptUnit, AbsentCallbacksAreSilent)
{
    auto unit = NewUnit();
    ASSERT_TRUE(unit->OpenScriptUnit());
    const size_t before = Lines().size();
    const SQInteger top = sq_gettop(v);
    // A missing member gives false with no log line and no stack change, and the out handle is
    // left null.
    EXPECT_FALSE(unit->SetupFunctionCall("OnCollision"));
    HSQOBJECT member;
    EXPECT_FALSE(unit->GetInstanceMember("OnCollision", member));
    EXPECT_TRUE(sq_isnull(member));
    EXPECT_EQ(sq_gettop(v), top);
    EXPECT_EQ(Lines().size(), before);
}

TEST_F(ScriptUnit, ParametersSetExistingMembersOnly)
{
    auto unit = NewUnit();
    unit->AddParameter("speed")->SetInteger(12);
    unit->AddParameter("ratio")->SetFloat(0.25f);
    unit->AddParameter("name")->SetString("hero");
    // "unknown" is not declared in Player. It is only warned about and never added, which is why
    // Report prints "false" for it.
    unit->AddParameter("unknown")->SetInteger(1);
    ASSERT_TRUE(unit->OpenScriptUnit());
    ASSERT_TRUE(CallMethod(*unit, "Report"));
    EXPECT_EQ(Count("[*] zScriptUnit::OpenScriptUnit Warning, instance parameter 'unknown' does not exist."), 1u);
    EXPECT_EQ(Count("[S] integer 12 float 0.25 hero false"), 1u);
}

TEST_F(ScriptUnit, UntypedParameterPushesMinusOne)
{
    auto unit = NewUnit();
    // A parameter with no type set is still pushed, as -1, after an error line.
    unit->AddParameter("speed");
    ASSERT_TRUE(unit->OpenScriptUnit());
    ASSERT_TRUE(CallMethod(*unit, "Report"));
    EXPECT_EQ(Count("[!] zScriptUnit::OpenScriptUnit Instance parameter 'speed' type is invalid."), 1u);
    EXPECT_EQ(Count("[S] integer -1 "), 1u);
}

TEST_F(ScriptUnit, UnitWithoutClassOpensAndNeverCalls)
{
    // With an empty class name, OpenScriptUnit succeeds but creates no instance, so the unit stays
    // closed and logs nothing.
    auto unit = NewUnit("unit.nut", "");
    EXPECT_TRUE(unit->OpenScriptUnit());
    EXPECT_TRUE(unit->IsClosed());
    EXPECT_FALSE(unit->SetupFunctionCall("OnSetup"));
    EXPECT_TRUE(Lines().empty());
}

TEST_F(ScriptUnit, UndeclaredClassFailsAndStaysClosed)
{
    auto unit = NewUnit("unit.nut", "Nobody");
    EXPECT_FALSE(unit->OpenScriptUnit());
    EXPECT_EQ(Count("[!] zScriptUnit::OpenScriptUnit Failed to create class instance."), 1u);
    EXPECT_TRUE(unit->IsClosed());
    EXPECT_FALSE(unit->SetupFunctionCall("OnSetup"));
    auto missing = NewUnit("missing.nut");
    // A script file that does not exist also fails to open.
    EXPECT_FALSE(missing->OpenScriptUnit());
}

TEST_F(ScriptUnit, RuntimeErrorStopsEveryUnit)
{
    auto first = NewUnit();
    auto second = NewUnit();
    ASSERT_TRUE(first->OpenScriptUnit());
    ASSERT_TRUE(second->OpenScriptUnit());
    // At verbosity 0 the "[!]" failure line is dropped, but the "[|]" error block with message and
    // stack is still written.
    GlobalLog.VerbosityMask = 0;
    EXPECT_FALSE(CallMethod(*first, "Fail"));
    EXPECT_EQ(Count("[|]     Error: callback failed"), 1u);
    EXPECT_EQ(Count("[|]     -> In function Fail() ('unit.nut', Line 6)."), 1u);
    // The error line itself is filtered at verbosity 0, the block is not.
    EXPECT_EQ(Count("Function call failed."), 0u);
    EXPECT_FALSE(first->SetupFunctionCall("OnSetup"));
    // The error stopped the master, so even the unit that did not fail refuses to call.
    EXPECT_FALSE(second->SetupFunctionCall("OnSetup"));
    EXPECT_EQ(Count("[S] setup"), 0u);
}

// Every runtime error of a callback goes through the handler, the stack running
// out included: the error block with its message and call stack, and no unit
// calls anything afterwards. A callback the VM refuses (declared without the
// owner parameter) never runs: its error line names it, and the call stack is
// empty.
struct CallbackError {
    // This is also the test-name suffix and what PrintTo prints.
    const char* name;
    const char* method;
    const char* message;
    // Null for a refused call.
    const char* innermost;
};

// gtest uses this to print the parameter in failure messages.
void PrintTo(const CallbackError& error, std::ostream* os)
{
    *os << error.name;
}

class ScriptUnitError : public ScriptUnit, public ::testing::WithParamInterface<CallbackError> {};

TEST_P(ScriptUnitError, IsReportedAndStopsEveryUnit)
{
    const CallbackError& error = GetParam();
    auto first = NewUnit();
    auto second = NewUnit();
    ASSERT_TRUE(first->OpenScriptUnit());
    ASSERT_TRUE(second->OpenScriptUnit());
    const SQInteger top = sq_gettop(v);
    EXPECT_FALSE(CallMethod(*first, error.method));
    // The stack top is unchanged even after a failed or refused call.
    EXPECT_EQ(sq_gettop(v), top);
    EXPECT_EQ(Count("[|] VM runtime error, execution stopped."), 1u) << Text();
    EXPECT_EQ(Count(std::string("[|]     Error: ") + error.message), 1u) << Text();
    // A refused call never runs, so the block has no "->" stack lines and the script prints
    // nothing.
    if (error.innermost != nullptr) {
        EXPECT_EQ(Count(std::string("[|]     -> In function ") + error.innermost), 1u) << Text();
    } else {
        EXPECT_EQ(Count("[|]     -> "), 0u) << Text();
        EXPECT_EQ(Count("[S] "), 0u) << Text();
    }
    EXPECT_EQ(Count("[!] zScriptUnit::DoFunctionCall Function call failed."), 1u);
    // The failure is also recorded on the master, not only on the unit.
    EXPECT_FALSE(master.IsOk());
    EXPECT_FALSE(first->SetupFunctionCall("OnSetup"));
    EXPECT_FALSE(second->SetupFunctionCall("OnSetup"));
}

// Recurse overflows the script stack. RecurseThroughNative re-enters itself through the native
// array map, so it overflows the native stack instead. Tick is called with the owner while it
// declares no parameters.
INSTANTIATE_TEST_SUITE_P(
    Callbacks, ScriptUnitError,
    ::testing::Values(CallbackError{"Throw", "Fail", "callback failed", "Fail() ('unit.nut', Line 6)."},
                      CallbackError{"StackOverflow", "Recurse", "stack overflow", "Recurse() ('unit.nut', Line 7)."},
                      CallbackError{"NativeStackOverflow", "RecurseThroughNative", "Native stack overflow",
                                    "RecurseThroughNative() ('unit.nut', Line 9)."},
                      CallbackError{"WrongParameterCount", "Tick",
                                    "wrong number of parameters (calling 'Tick' with 1 argument)", nullptr}),
    [](const ::testing::TestParamInfo<CallbackError>& info) { return std::string(info.param.name); });

TEST_F(ScriptUnit, FailedCallIsLogged)
{
    auto unit = NewUnit();
    ASSERT_TRUE(unit->OpenScriptUnit());
    const SQInteger top = sq_gettop(v);
    EXPECT_FALSE(CallMethod(*unit, "Fail"));
    EXPECT_EQ(Count("[!] zScriptUnit::DoFunctionCall Function call failed."), 1u);
    EXPECT_EQ(sq_gettop(v), top);
}

TEST_F(ScriptUnit, CloseReleasesTheInstance)
{
    dir.Write("count.nut", "class Counted { constructor() { ::alive <- (\"alive\" in getroottable() ? alive : 0) + 1; }"
                           " function _release() {} }\n");
    auto unit = NewUnit();
    ASSERT_TRUE(unit->OpenScriptUnit());
    HSQOBJECT instance = unit->GetInstance();
    // The unit holds the only reference to its instance.
    EXPECT_EQ(sq_getrefcount(v, &instance), 1u);
    unit->CloseScriptUnit();
    EXPECT_TRUE(unit->IsClosed());
    EXPECT_FALSE(unit->IsOpened());
    EXPECT_FALSE(unit->SetupFunctionCall("OnSetup"));
    // A unit that outlives its VM does not touch it.
    ASSERT_TRUE(unit->OpenScriptUnit());
    master.StopVM();
    unit.reset();
}

// SaveTag is called with no document and indent 0. A failed save is reported through EXPECT, and
// whatever text was built is still returned.
std::string Serialise(const zMetaTag* tag)
{
    std::string text;
    EXPECT_TRUE(zMetaParser::SaveTag(text, nullptr, tag, 0));
    return text;
}

TEST_F(ScriptUnit, TagRoundTripAndAppend)
{
    const char* text = "<ZML=1.0>\n"
                       "<ScriptUnit=\n"
                       "  <Script=\"unit.nut\">\n"
                       "  <Class=\"Player\">\n"
                       "  <ParmList=\n"
                       "    <Parm=<Id=\"speed\"><Value=3>>\n"
                       "    <Parm=<Id=\"ratio\"><Value=1.5>>\n"
                       "    <Parm=<Id=\"name\"><Value=\"x\">>\n"
                       "    <Parm=<Id=\"half\">>\n"
                       "  >\n"
                       "  <Colour=1>\n"
                       ">\n";
    // The Parm with no Value is skipped as incomplete, and Colour is warned about as an unknown
    // tag. That leaves 3 parameters.
    auto document = ParseZml(text);
    zScriptUnit unit(&master);
    ASSERT_TRUE(unit.FromMetaTag(document.get(), document->GetFirstRootTag()));
    EXPECT_STREQ(unit.Script.Get(), "unit.nut");
    EXPECT_STREQ(unit.Class.Get(), "Player");
    EXPECT_EQ(unit.GetParameters().GetCount(), 3);
    EXPECT_EQ(Count("[*] zScriptUnit::FromMetaTag Incomplete script parameter declaration ignored."), 1u);
    EXPECT_EQ(Count("[*] zScriptUnit::FromMetaTag Unknown tag 'Colour' in <ScriptUnit>."), 1u);

    // Parameters keep their file order, so index 1 is "ratio", read from 1.5 as a float.
    auto* ratio = unit.GetParameters().GetAs<zScriptParameter>(1);
    EXPECT_EQ(ratio->GetType(), zScriptParameter::Float);
    EXPECT_FLOAT_EQ(ratio->GetFloat(), 1.5f);

    std::unique_ptr<zMetaTag> written(unit.AsMetaTag());
    ASSERT_NE(written, nullptr);
    zScriptUnit copy(&master);
    ASSERT_TRUE(copy.FromMetaTag(nullptr, written.get()));
    std::unique_ptr<zMetaTag> rewritten(copy.AsMetaTag());
    // The round trip is checked by comparing serialised text, not individual fields.
    EXPECT_EQ(Serialise(written.get()), Serialise(rewritten.get()));

    // Reading again appends the parameters again.
    ASSERT_TRUE(copy.FromMetaTag(nullptr, written.get()));
    // FromMetaTag appends without clearing, so 3 parameters read twice give 6.
    EXPECT_EQ(copy.GetParameters().GetCount(), 6);
}

TEST_F(ScriptUnit, TagErrorsAndEmptyUnit)
{
    zScriptUnit unit(&master);
    // A unit with no script, class or parameters yields no tag.
    EXPECT_EQ(unit.AsMetaTag(), nullptr);
    zMetaTag wrong("Script");
    EXPECT_FALSE(unit.FromMetaTag(nullptr, &wrong));
    EXPECT_EQ(Count("[!] zScriptUnit::FromMetaTag Could not parse script unit. Root tag id is incorrect (Script)."),
              1u);
    // An untyped parameter is written without a value.
    unit.AddParameter("plain");
    std::unique_ptr<zMetaTag> tag(unit.AsMetaTag());
    ASSERT_NE(tag, nullptr);
    // A parameter added without a type gets an Id child and no Value child.
    const zMetaTag* parm = tag->GetTag("ParmList:Parm;");
    ASSERT_NE(parm, nullptr);
    EXPECT_NE(parm->FindChild("Id"), nullptr);
    EXPECT_EQ(parm->FindChild("Value"), nullptr);
}

} // namespace
