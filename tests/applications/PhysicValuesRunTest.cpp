// Values the physics cannot use, given to one box of a resting column by
// script or by the scene file, through the built program: each is refused
// with one line naming the function or tag and the value, and the boxes
// around it stay finite and where they were.
#include "RunTavrin.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string Data = std::string(TAVRIN_TEST_DATA) + "/applications/";

TavrinRun RunColumns(const std::string& scene, const std::string& set, size_t columns)
{
    TempDir dir;
    const std::vector<std::string> arguments = {scene, "-f", Data, "-r", "none", "-m", "none", "-S", TAVRIN_BUILD_DATA,
                                                "-ignore_esc", "-Ds", "g_set", set, "-Di", "g_columns",
                                                std::to_string(columns)};
    return RunProgram(dir.Path(), "exec timeout 120", TAVRIN_EXECUTABLE, arguments);
}

struct Case {
    // Who says it, and what.
    const char* method;
    const char* line;
    // Whether the box given the value stays where it was (it does when refused).
    bool givenStays;
};

// Column k's line says the case's line once, under its method; the others
// in the column stayed.
void ExpectColumns(const TavrinRun& run, const std::vector<Case>& cases)
{
    EXPECT_EQ(run.exitCode, 0) << run.Text();
    std::vector<std::string> expected = {"zad.nut runs, define visible false"};
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(std::string(c.method) + ": " + c.line);
        int said = 0;
        for (const std::string& line : run.lines)
            said += line.find(std::string("[*] ") + c.method + " (") == 0 && line.find(c.line) != std::string::npos;
        EXPECT_EQ(said, 1);
        expected.push_back("column " + std::to_string(k) + ": the others finite and in place true, the box given it " +
                           (c.givenStays ? "true" : "false"));
    }
    EXPECT_EQ(run.ScriptLines(), expected) << run.Text();
}

TEST(PhysicValuesRun, ScriptValuesTheWorldCannotUseAreRefused)
{
    const std::vector<Case> cases = {
        {"ItemSetPhysicPosition", "Invalid position (nan, 1.5, 0), refused.", true},
        {"ItemSetPosition", "Invalid position (0, nan, 0), refused.", true},
        {"ItemSetLinearVelocity", "Invalid velocity (0, nan, 0), refused.", true},
        {"ItemSetAngularVelocity", "Invalid angular velocity (inf, 0, 0), refused.", true},
        {"ItemApplyLinearForce", "Invalid force (0, 0, nan), refused.", true},
        {"ItemApplyForce", "Invalid force (0, -inf, 0), refused.", true},
        {"ItemApplyLinearImpulse", "Invalid impulse (nan, nan, 0), refused.", true},
        {"ItemApplyImpulse", "Invalid point (nan, 0, 0), refused.", true},
        {"ItemApplyTorque", "Invalid torque (nan, inf, nan), refused.", true},
        {"ItemSetInertiaTensorAndCom", "Invalid inertia tensor diagonal (-1, 1, 1) (0 or more), refused.", true},
        {"ShapeSetMass", "Invalid mass nan (0 to 1e+12), refused.", true},
        {"ShapeSetMass", "Invalid mass -5 (0 to 1e+12), refused.", true},
        {"ItemSetGravityScale", "Invalid gravity scale nan, refused.", true},
        {"ItemSetLinearDamping", "Invalid linear damping 2 (0 to 1), refused.", true},
        {"ItemSetAngularDamping", "Invalid angular damping -1 (0 to 1), refused.", true},
        {"ItemSetLinearDamping", "Invalid linear damping nan (0 to 1), refused.", true},
        {"ShapeSetFriction", "Invalid friction (-1, -1, 0) (0 or more), refused.", true},
        {"ShapeSetRestitution", "Invalid restitution inf, refused.", true},
        {"ItemPhysicResetTransformation", "Invalid position (0, nan, 0), refused.", true},
        {"ItemSetPhysicRotation", "Invalid rotation (0, 0, nan), refused.", true},
        {"ItemSetScale", "Invalid scale (nan, 1, 1), refused.", true},
        // Taken: the top box flies off past the float range and is switched off.
        {"Tau::Step", "Body of item 75 is not finite", false},
    };
    ExpectColumns(RunColumns("badcalls.zms", "script", cases.size()), cases);
}

TEST(PhysicValuesRun, FileTagsTheWorldCannotUseAreRefused)
{
    const std::vector<Case> cases = {
        {"TauItem::FromMetaTag", "Invalid <Mass> \"heavy\" (a number from 0 to 1e+12), 1 kept.", true},
        {"TauItem::FromMetaTag", "Invalid <Mass> -3 (a number from 0 to 1e+12), 1 kept.", true},
        {"TauItem::FromMetaTag", "Invalid <ITensor> diagonal (-6, 6, 6) (0 or more), refused.", true},
        {"TauItem::FromMetaTag", "Invalid <LinearDamping> -2 (a number from 0 to 1), 0.999 kept.", true},
        {"TauItem::FromMetaTag", "Invalid <AngularDamping> 1e+09 (a number from 0 to 1), 0.999 kept.", true},
        {"TauItem::FromMetaTag", "Invalid <GravityScale> \"strong\" (a finite number), 1 kept.", true},
        {"TauItem::FromMetaTag", "Invalid <Pivot> (\"left\", 0, 0) (finite numbers), refused.", true},
        {"GColShape::FromMetaTag", "Invalid <Dimensions> (1e+09, 1, 1) (numbers from 0 to 10000), refused.", true},
        {"GColShape::FromMetaTag", "Invalid <Dimensions> (1, -1, 1) (numbers from 0 to 10000), refused.", true},
        {"GColShape::FromMetaTag", "Invalid <Restitution> \"bouncy\" (a finite number), 0.1 kept.", true},
        {"GColShape::FromMetaTag", "Invalid <DynamicFriction> -0.5 (a number from 0 up), 0.5 kept.", true},
        {"GColShape::FromMetaTag", "Invalid <Position> (0, \"up\", 0) (finite numbers), refused.", true},
    };
    ExpectColumns(RunColumns("badtags.zms", "file", cases.size()), cases);
}

} // namespace
