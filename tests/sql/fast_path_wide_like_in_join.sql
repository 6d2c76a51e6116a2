-- The transfer search over stays and their guests: wide text columns of both sides of a join,
-- upper-cased, holding a typed text. Greek final and capital sigma, accents, texts as long as
-- their column, empty texts, nulls, and the side a left join leaves out are found as the texts
-- copied out of the join's row find them.
create table stays_wide (id integer, guest_code widestring(4), room widestring(6), cancelled varchar(5), primary key (id));
create table guests_wide (id integer, guest_code widestring(4), first_name widestring(8), last_name widestring(12), city widestring(8), primary key (id));
create unique index guests_wide_code on guests_wide (guest_code);
insert into guests_wide values (1, 'G1', 'Νίκος', 'Αντωνίου', 'Αθήνα');
insert into guests_wide values (2, 'G2', 'ΆΝΝΑ', 'ΣΩΤΗΡΊΟΥ', 'Πάτρα');
insert into guests_wide values (3, 'G3', NULL, 'Σωτηρίου ς', NULL);
insert into guests_wide values (4, 'G4', 'Anna', 'Antoniou', 'Köln');
insert into guests_wide values (5, 'G5', '', NULL, 'ΛΆΡΙΣΑ');
insert into guests_wide values (6, 'ΑΑΑΑ', 'αααααααα', 'ΑΑΑΑΑΑΑΑΑΑΑΑ', 'Σάμος');
insert into stays_wide values (1, 'G1', '101', 'False');
insert into stays_wide values (2, 'G2', 'Α2', 'False');
insert into stays_wide values (3, 'G3', '103', 'True');
insert into stays_wide values (4, 'G4', 'ΣΟΥΙΤΑ', 'False');
insert into stays_wide values (5, 'G5', NULL, 'False');
insert into stays_wide values (6, 'ΑΑΑΑ', '106', 'False');
insert into stays_wide values (7, 'G9', 'άνω', 'False');
insert into stays_wide values (8, 'G1', '', 'False');
select 'alpha' as test, s.id from stays_wide s inner join guests_wide g on g.guest_code = s.guest_code where (upper(s.guest_code) like upper('%α%') or upper(g.first_name) like upper('%α%') or upper(g.last_name) like upper('%α%') or upper(g.city) like upper('%α%') or upper(s.room) like upper('%α%')) and s.cancelled = 'False' union all select 'sigma', s.id from stays_wide s inner join guests_wide g on g.guest_code = s.guest_code where upper(g.last_name) like upper('%ς%') or upper(s.room) like '%Σ%' or upper(g.city) like '%Σ%' union all select 'left', s.id from stays_wide s left join guests_wide g on g.guest_code = s.guest_code where upper(g.city) like upper('%ά%') or upper(s.room) like upper('%ά%') or g.first_name like '%%' union all select 'whole', s.id from stays_wide s inner join guests_wide g on g.guest_code = s.guest_code where g.last_name like '%ΑΑΑΑΑΑΑΑΑΑΑΑ%' or lower(g.first_name) like '%αααααααα' order by 1, 2
