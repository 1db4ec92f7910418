// Columns of three boxes, "c<k>_0" at the bottom to "c<k>_2" at the top, on
// a floor. At frame 90, the columns asleep, the script set (g_set "script")
// gives column k the bad value of case k (the file set's came with the
// scene). 150 frames later, one line a column: whether the boxes that were
// not given the value are finite and where they were at frame 90 (within
// 1 cm), and whether the one given it is.
local nan = 0.0 / 0.0;
local inf = 1.0 / 0.0;

// Each case: the box of the column it is given to (1 the middle, 2 the top) and the call.
local cases = [
    [1, @(m, sh, s) ItemSetPhysicPosition(m, Vector(nan, 1.5, 0.0))],
    [1, @(m, sh, s) ItemSetPosition(m, Vector(0.0, nan, 0.0))],
    [1, @(m, sh, s) ItemSetLinearVelocity(m, Vector(0.0, nan, 0.0))],
    [1, @(m, sh, s) ItemSetAngularVelocity(m, Vector(inf, 0.0, 0.0))],
    [1, @(m, sh, s) ItemApplyLinearForce(m, Vector(0.0, 0.0, nan))],
    [1, @(m, sh, s) ItemApplyForce(m, Vector(0.0, -inf, 0.0), Vector(0.0, 1.5, 0.0))],
    [1, @(m, sh, s) ItemApplyLinearImpulse(m, Vector(nan, nan, 0.0))],
    [1, @(m, sh, s) ItemApplyImpulse(m, Vector(0.0, 1.0, 0.0), Vector(nan, 0.0, 0.0))],
    [1, @(m, sh, s) ItemApplyTorque(m, Vector(0.0, inf, 0.0))],
    [1, @(m, sh, s) ItemSetInertiaTensorAndCom(m, Matrix3(-1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0), Vector())],
    [1, @(m, sh, s) ShapeSetMass(sh, nan)],
    [1, @(m, sh, s) ShapeSetMass(sh, -5.0)],
    [1, @(m, sh, s) ItemSetGravityScale(m, nan)],
    [1, @(m, sh, s) ItemSetLinearDamping(m, 2.0)],
    [1, @(m, sh, s) ItemSetAngularDamping(m, -1.0)],
    [1, @(m, sh, s) ItemSetLinearDamping(m, nan)],
    [1, @(m, sh, s) ShapeSetFriction(sh, -1.0, -1.0)],
    [1, @(m, sh, s) ShapeSetRestitution(sh, inf)],
    [1, @(m, sh, s) ItemPhysicResetTransformation(m, Vector(0.0, nan, 0.0), Vector())],
    [1, @(m, sh, s) ItemSetPhysicRotation(m, Vector(0.0, 0.0, nan))],
    [1, @(m, sh, s) ItemSetScale(m, Vector(nan, 1.0, 1.0))],
    // Finite, but the box it sends up goes past the float range: switched off.
    [2, @(m, sh, s) ItemSetLinearVelocity(m, Vector(0.0, 3.0e38, 0.0))],
];

class BadValues {
    frame = 0;
    before = null;
    function OnSetup(s) { EngineSetFixedDeltaFrame(g_engine, 1.0 / 60.0); }
    function Box(s, k, j) { return SceneFindItem(s, "c" + k + "_" + j); }
    function Finite(v) { return v.x == v.x && v.y == v.y && v.z == v.z && fabs(v.x) < 1e30 && fabs(v.y) < 1e30 && fabs(v.z) < 1e30; }
    function InPlace(s, k, j) {
        local p = ItemGetPosition(Box(s, k, j));
        local q = before[k][j];
        return Finite(p) && fabs(p.x - q.x) < 0.01 && fabs(p.y - q.y) < 0.01 && fabs(p.z - q.z) < 0.01;
    }
    function OnUpdate(s) {
        frame++;
        if (frame == 90) {
            before = [];
            for (local k = 0; k < g_columns; k++)
                before.append([ItemGetPosition(Box(s, k, 0)), ItemGetPosition(Box(s, k, 1)), ItemGetPosition(Box(s, k, 2))]);
            if (g_set == "script") {
                foreach (k, c in cases) {
                    local m = Box(s, k, c[0]);
                    // Called from here, so that the functions it calls see this instance, not the case's array.
                    local call = c[1];
                    call(m, ItemGetShapeFromIndex(m, 0), s);
                }
            }
        }
        if (frame == 240) {
            for (local k = 0; k < g_columns; k++) {
                local given = g_set == "script" ? cases[k][0] : 1;
                local others = true;
                for (local j = 0; j < 3; j++) {
                    if (j != given)
                        others = others && InPlace(s, k, j);
                }
                print(format("column %d: the others finite and in place %s, the box given it %s", k, others.tostring(),
                             InPlace(s, k, given).tostring()));
            }
            SceneEnd(s);
        }
    }
}
