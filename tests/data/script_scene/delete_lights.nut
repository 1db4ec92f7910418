// A light's script that deletes every light, itself included, from inside the
// scene's update walk, then keeps using its own item.
class LightDeleter
{
    calls = 0;
    function OnUpdate(item)
    {
        ::deleter_name <- ItemGetName(item);
        SceneDeleteAllLights(g_scene);
        ::deleter_valid <- ObjectIsValid(item);
        ::deleter_lights <- 0;
        foreach (other in SceneGetItemList(g_scene))
            if (ItemGetName(other) == "lamp" || ItemGetName(other) == "second_lamp")
                ++::deleter_lights;
        ItemSetAlpha(item, 0.5);
        ::deleter_calls <- ++calls;
    }
}
