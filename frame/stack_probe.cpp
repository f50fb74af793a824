// 64-bit Windows commits a thread's stack one guard page at a time, so GCC
// calls ___chkstk_ms before it lowers RSP by more than a page; the probe
// touches every page of the new frame from the top down. The library links
// no libgcc, so it carries its own. RAX holds the frame size; every register
// is kept. Ordinary programs (the unit archive) use the toolchain's.
#if defined(_WIN64) && !defined(OUTLINEMESH_UNIT_ARCHIVE)

__asm__(R"(
  .text
  .p2align 4
  .globl ___chkstk_ms
  .def ___chkstk_ms; .scl 2; .type 32; .endef
  .seh_proc ___chkstk_ms
___chkstk_ms:
  pushq %rcx
  .seh_pushreg %rcx
  pushq %rax
  .seh_pushreg %rax
  .seh_endprologue
  leaq 24(%rsp), %rcx
1:
  cmpq $0x1000, %rax
  jb 2f
  subq $0x1000, %rcx
  orq $0, (%rcx)
  subq $0x1000, %rax
  jmp 1b
2:
  subq %rax, %rcx
  orq $0, (%rcx)
  popq %rax
  popq %rcx
  ret
  .seh_endproc
)");

#endif
