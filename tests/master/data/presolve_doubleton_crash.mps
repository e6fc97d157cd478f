* Infeasible: r3 and r5 force c4 = 1 and c7 = 0.5, leaving c2 + c8 = 0.5 over binaries.
* The library's MIP presolve (1.13.1) dies here with SIGSEGV.
NAME presolve_doubleton_crash
ROWS
 N obj
 E r0
 E r2
 E r3
 L r4
 E r5
COLUMNS
 c1 obj 15
 c1 r3 1
 c1 r4 1
 c1 r5 2
 M0 'MARKER' 'INTORG'
 c2 obj 23
 c2 r0 1
 c2 r4 1
 M1 'MARKER' 'INTEND'
 M2 'MARKER' 'INTORG'
 c4 obj 12
 c4 r3 1
 c4 r4 1
 M3 'MARKER' 'INTEND'
 c5 obj 4
 c5 r2 1
 c5 r4 1
 c6 obj 18
 c6 r3 1
 c6 r4 1
 c6 r5 2
 c7 obj 13.5
 c7 r0 1
 c7 r4 1
 c7 r5 2
 M4 'MARKER' 'INTORG'
 c8 obj 17
 c8 r0 1
 c8 r4 1
 M5 'MARKER' 'INTEND'
RHS
 rhs r0 1
 rhs r2 1
 rhs r3 1
 rhs r4 5
 rhs r5 1
RANGES
BOUNDS
 UP bnd c2 1
 UP bnd c4 1
 UP bnd c8 1
ENDATA
