* Optimum 15.5: c4 = 1, c9 = 0.5. The library's MIP presolve (1.13.1) never returns here.
NAME presolve_doubleton_loop
ROWS
 N obj
 E r3
 E r5
COLUMNS
 c1 obj 15
 c1 r3 1
 c1 r5 2
 M0 'MARKER' 'INTORG'
 c4 obj 12
 c4 r3 1
 M1 'MARKER' 'INTEND'
 c6 obj 18
 c6 r3 1
 c6 r5 2
 c9 obj 7
 c9 r5 2
RHS
 rhs r3 1
 rhs r5 1
RANGES
BOUNDS
 UP bnd c4 1
ENDATA
