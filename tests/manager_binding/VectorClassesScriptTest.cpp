/*
 * Runs script cases against the Vector and Matrix4 bindings and checks each named result against a
 * value or an expected script error. It covers how equality and ordering go through _cmp, how
 * script subclasses of Vector are taken wherever a Vector is, and what Print writes to the log.
 * RunCases and RunText run the script, Global and GlobalMatrix4 read its globals back, and
 * CheckAll compares every case name with its expectation.
 */
#include "manager_binding/MathScriptFixture.h"

#include <cstdio>

namespace {

TEST_F(MathScriptTest, VectorOrderedComparisonsRaiseOnTheBoolFromCmp)
{
    // Equality holds only for the same instance, so two instances with equal values compare
    // unequal. Every ordered operator, for near and far values alike, fails with one shared error.
    RunCases("vector_compare.nut");
    const zScriptError notAnOrder{"_cmp must return an integer"};
    CheckAll({
        {"eq_same_instance", true},
        {"eq_equal_values", false},
        {"ne_equal_values", true},
        {"spaceship_nearly_equal", notAnOrder},
        {"spaceship_different", notAnOrder},
        {"less_nearly_equal", notAnOrder},
        {"less_different", notAnOrder},
        {"less_equal_nearly_equal", notAnOrder},
        {"less_equal_different", notAnOrder},
        {"greater_nearly_equal", notAnOrder},
        {"greater_different", notAnOrder},
        {"greater_equal_different", notAnOrder},
        {"cmp_other_class", zScriptError{"invalid instance type"}},
        {"cmp_number", zScriptErrorStart{"comparison between"}},
    });
}

TEST_F(MathScriptTest, VectorSubclassesPassAsVectors)
{
    RunCases("vector_subclass.nut");
    const zVector p = Global("p");
    const zVector q = Global("q");
    const zVector u = Global("u");
    const zMatrix4 m4 = GlobalMatrix4("m4");
    ASSERT_EQ(-2.0f, p.y);
    // A default matrix with only row 1 taken from q, which is the result expected from
    // subclass_matrix_set_row.
    zMatrix3 withRow;
    withRow.SetRow(1, q);
    CheckAll({
        {"subclass_reads_members", p.y},
        {"subclass_keeps_own_fields", std::string("p")},
        {"subclass_typeof", std::string("Vector")},
        {"subclass_instanceof", true},
        {"subclass_method", p * 2.0f},
        {"subclass_plus_vector", p + u},
        {"vector_plus_subclass", u + p},
        {"subclass_cross", u.Cross(p)},
        {"subclass_as_argument_dot", q.Dot(p)},
        {"subclass_result_is_plain_vector", false},
        {"subclass_result_class", std::string("Vector")},
        {"subclass_copy_constructor", p},
        {"subclass_times_matrix", p.Transform(m4)},
        {"subclass_matrix_rows", Matrix4FromRows(p, q, u, zVector())},
        {"subclass_matrix_set_row", withRow},
        {"subclass_function_argument",
         zMatrix4::FromTransformation(p, zVector(0, 0, 0), zVector(1, 1, 1), zVector(0, 0, 0))},
        {"subclass_clone", std::string("1,9,p")},
        {"subclass_default_constructor", zVector(0, 0, 0, 1)},
        {"subclass_without_base_constructor", zScriptError{"internal failure"}},
        {"subclass_compare", zScriptError{"_cmp must return an integer"}},
        {"subclass_set", zVector(7, 8, 0, 1)},
    });
}

// Builds the exact line Print logs, with three decimals per component and w left out. A null name
// gives the form without a quoted name.
std::string Row(const char* name, float x, float y, float z)
{
    char line[160];
    if (name)
        std::snprintf(line, sizeof(line), "[S] Vector '%s' = {%.3f,%.3f,%.3f}\n", name, x, y, z);
    else
        std::snprintf(line, sizeof(line), "[S] Vector = {%.3f,%.3f,%.3f}\n", x, y, z);
    return line;
}

struct PrintCase {
    const char* call;
    std::vector<std::string> lines;
};

TEST_F(MathScriptTest, PrintLogsVectorsAndMatrixRows)
{
    ASSERT_TRUE(RunText("v <- Vector(1.25, -2.5, 3.0625, 8.0);"
                        "m <- Matrix4(1.0, 2.0, 3.0, 4.0,  5.0, 6.0, 7.0, 8.0,  9.0, 10.0, 11.0, 12.0,  13.0, 14.0, 15.0, 16.0)"));
    const zVector vec = Global("v");
    const zMatrix4 m = GlobalMatrix4("m");
    auto dump = [&](const char* name) {
        std::vector<std::string> lines{std::string("Dumping matrix '") + name + "':\n"};
        for (int i = 0; i < 4; ++i)
            lines.push_back(Row("Row", m.m[i], m.m[i + 4], m.m[i + 8]));
        return lines;
    };
    // A non-string name falls back to the unnamed vector line or to an empty matrix name. With a
    // second argument the default name is used.
    const PrintCase cases[] = {
        {"v.Print()", {Row("Vector", vec.x, vec.y, vec.z)}},
        {"v.Print(\"pos\")", {Row("pos", vec.x, vec.y, vec.z)}},
        {"v.Print(12)", {Row(nullptr, vec.x, vec.y, vec.z)}},
        {"v.Print(\"a\", \"b\")", {Row("Vector", vec.x, vec.y, vec.z)}},
        {"m.Print()", dump("Matrix")},
        {"m.Print(\"world\")", dump("world")},
        {"m.Print(3)", dump("")},
        {"m.Print(\"a\", \"b\")", dump("Matrix")},
    };
    for (const PrintCase& c : cases) {
        SCOPED_TRACE(c.call);
        // Captured per case, so log.lines holds only this call's output.
        LogCapture log;
        ASSERT_TRUE(RunText(c.call));
        EXPECT_EQ(c.lines, log.lines);
    }
}

} // namespace
