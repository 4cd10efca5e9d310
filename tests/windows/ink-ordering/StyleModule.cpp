// A module that carries nothing but the strings of the first message style.
extern "C" __attribute__((visibility("default"))) int IkwInkOrderStyleModule() {
    return 1;
}
