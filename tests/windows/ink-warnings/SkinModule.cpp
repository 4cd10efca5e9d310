// A language build of the warnings with skins of its own.
extern "C" __attribute__((visibility("default"))) int IkwInkWarningSkins() {
    return 1;
}
