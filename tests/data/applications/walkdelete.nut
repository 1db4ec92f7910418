class Faller {
    function OnPhysicStep(i, stepped) {
        print("step " + ItemGetName(i));
        SceneEnd(g_scene);
        SceneDeleteContent(g_scene);
    }
    function OnDelete(i) { print("deleted " + ItemGetName(i)); }
}

class Doomed {
    function OnUpdate(i) {
        print("update " + ItemGetName(i));
        SceneDeleteItem(g_scene, i);
    }
    function OnDelete(i) {
        print("deleted " + ItemGetName(i));
        SceneEnd(g_scene);
        SceneDeleteContent(g_scene);
    }
}
