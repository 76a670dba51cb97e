-- Invite links leave the change feed.
--
-- project_invites and team_invites are read and written by their procedures
-- only (0320): no API role may select them, and no client follows them. They
-- still took part in the feed, and a role that may not read a table's key
-- is announced each insert and update with "Error 401: Unauthorized" and an
-- empty record, as the hosted service does. Any signed-in user who listened
-- to these tables thus learnt when an invite link was made or revoked in
-- every project and team of the backend, and how many.
--
-- Both tables now stay out of the feed, as the other tables nobody follows
-- (notifications, mentions, reports, review tables). On a hosted project
-- the same holds when they are not in the publication supabase_realtime;
-- they are taken out of it should they be in it.

do $$
begin
  if to_regprocedure('realtime.disable_changes(regclass)') is not null then
    perform realtime.disable_changes('public.project_invites');
    perform realtime.disable_changes('public.team_invites');
  end if;
  if exists (select 1 from pg_publication_tables t
              where t.pubname = 'supabase_realtime' and t.schemaname = 'public' and t.tablename = 'project_invites') then
    alter publication supabase_realtime drop table public.project_invites;
  end if;
  if exists (select 1 from pg_publication_tables t
              where t.pubname = 'supabase_realtime' and t.schemaname = 'public' and t.tablename = 'team_invites') then
    alter publication supabase_realtime drop table public.team_invites;
  end if;
end;
$$;
