// A language library of the double-sided dialog alone, whose text reads from right to left.
extern "C" __attribute__((visibility("default"))) int IkwJobWaitRtlTexts() {
    return 1;
}
