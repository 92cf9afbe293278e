// Qt Quick's software scene graph keeps the textures and images of a window's
// items past the window's destruction (they are freed by a render-loop step
// that never runs offscreen), so LeakSanitizer would report Qt's own blocks
// after every test that shows a view. Only blocks allocated inside Qt's
// libraries are passed over; a leak allocated by our code still fails.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Core.so\n"
           "leak:libQt6Gui.so\n"
           "leak:libQt6Quick.so\n"
           "leak:libQt6Svg.so\n";
}
