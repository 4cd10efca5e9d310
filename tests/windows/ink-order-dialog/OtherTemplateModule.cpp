// A module that carries nothing but another language library's ink order dialog.
extern "C" __attribute__((visibility("default"))) int IkwInkOrderOtherTemplate() {
    return 1;
}
