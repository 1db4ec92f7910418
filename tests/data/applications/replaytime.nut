// Two snapshots in one frame (samples of one time), then a replay at g_time
// after each frame's update, from frame 2 to 29, while the box lands on the
// floor. Whether the first replay showed the box where it was taken, and
// whether the box rests on the floor 100 frames after the replay ended.
class Replayer {
    frame = 0;
    record = null;
    taken = null;
    function OnSetup(s) { EngineSetFixedDeltaFrame(g_engine, 0.02); }
    function Box(s) { return SceneFindItem(s, "box"); }
    function OnUpdate(s) {
        frame++;
        if (frame == 130) {
            local p = ItemGetPosition(Box(s));
            print("box rests on the floor: " + (fabs(p.x) < 0.05 && fabs(p.y) < 0.05 && fabs(p.z) < 0.05));
            SceneEnd(s);
        }
    }
    function OnRenderUI(s) {
        if (frame == 2) {
            taken = ItemGetWorldPosition(Box(s));
            record = SceneRecordNew();
            SceneRecordSnapshot(s, record);
            SceneRecordSnapshot(s, record);
            SceneRecordStartReplay(s, record);
        }
        if (frame >= 2 && frame < 30)
            SceneRecordReplay(s, record, g_time);
        if (frame == 2) {
            local w = ItemGetWorldPosition(Box(s));
            print("the replay shows the box where it was taken: " + ((w - taken).Len() < 0.0001));
        }
        if (frame == 30)
            SceneRecordEndReplay(s, record);
    }
}
