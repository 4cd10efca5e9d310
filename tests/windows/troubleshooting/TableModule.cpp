// A module that carries nothing but its step tables.
extern "C" __attribute__((visibility("default"))) int IkwTroubleShootTables() {
    return 1;
}
