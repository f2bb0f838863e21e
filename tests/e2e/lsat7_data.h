// The LSAT7 data (Bock and Lieberman, 1970, Psychometrika 35, 179-197): five items
// of a law school admission test section, as the 32 response patterns with their
// frequencies, item 1 leftmost.
#pragma once

// N = 1000.
inline const char *kLsat7 =
    "item1,item2,item3,item4,item5,count\n"
    "0,0,0,0,0,12\n0,0,0,0,1,19\n0,0,0,1,0,1\n0,0,0,1,1,7\n"
    "0,0,1,0,0,3\n0,0,1,0,1,19\n0,0,1,1,0,3\n0,0,1,1,1,17\n"
    "0,1,0,0,0,10\n0,1,0,0,1,5\n0,1,0,1,0,3\n0,1,0,1,1,7\n"
    "0,1,1,0,0,7\n0,1,1,0,1,23\n0,1,1,1,0,8\n0,1,1,1,1,28\n"
    "1,0,0,0,0,7\n1,0,0,0,1,39\n1,0,0,1,0,11\n1,0,0,1,1,34\n"
    "1,0,1,0,0,14\n1,0,1,0,1,51\n1,0,1,1,0,15\n1,0,1,1,1,90\n"
    "1,1,0,0,0,6\n1,1,0,0,1,25\n1,1,0,1,0,7\n1,1,0,1,1,35\n"
    "1,1,1,0,0,18\n1,1,1,0,1,136\n1,1,1,1,0,32\n1,1,1,1,1,308\n";
