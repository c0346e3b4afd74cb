// A version record cut inside its last value: the note is there, but its pairs do not end.
__asm__(".pushsection .note.qyr.version,\"a\",@note\n"
        ".balign 4\n"
        ".long 4\n"
        ".long 2f - 1f\n"
        ".long 0x51595201\n"
        ".asciz \"QYR\"\n"
        ".balign 4\n"
        "1:\n"
        ".asciz \"ProductVersion\"\n"
        ".ascii \"3.2\"\n"
        "2:\n"
        ".balign 4\n"
        ".popsection\n");
