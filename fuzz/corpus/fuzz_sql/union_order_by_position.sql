
create table a (id integer);
create table b (aid integer);
insert into a values (3);
insert into a values (1);
insert into b values (2);
insert into b values (3);
insert into b values (null);
select id from a union select aid from b order by 1;
