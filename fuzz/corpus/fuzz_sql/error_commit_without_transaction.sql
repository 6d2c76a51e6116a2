
commit
