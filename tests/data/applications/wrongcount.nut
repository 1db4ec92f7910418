// The project's update is declared without the project parameter: the VM
// refuses the call before it runs.
class Short {
    function OnSetup(p) { print("OnSetup"); }
    function OnUpdate() { print("OnUpdate"); }
    function OnClose(p) { print("OnClose"); }
}
