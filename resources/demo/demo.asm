cpu 186
bits 16
org 0
start:
    jmp short start
