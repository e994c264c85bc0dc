# A function that assembles alike for x86-64 and i386: the corpus makes an
# object file, a program with a fixed address and a 32-bit library of it.
    .text
    .globl Answer
    .type Answer, @function
Answer:
    movl $42, %eax
    ret
    .section .note.GNU-stack, "", @progbits
