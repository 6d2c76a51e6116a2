
create table stays (city varchar(20), nights integer, paid integer);
insert into stays (city, nights, paid) values (null, 1, 2000000000), ('Oslo', 2, 2000000000),
  (null, 3, null), ('Rome', 4, 5), ('Oslo', 5, 7);
select city, count(*) as n from stays where nights > 9 group by city
