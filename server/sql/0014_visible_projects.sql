-- Reading policies over one set of visible projects per statement instead of
-- one permission lookup per row: the set is computed once (a hashed
-- subplan), which keeps large selects and change checks fast. Same rule as
-- app_private.project_level(id) >= 0.
create or replace function app_private.visible_projects() returns setof uuid
language sql stable security definer set search_path = '' as $$
  select p.id from public.projects p where p.owner_id = auth.uid()
  union
  select m.project_id from public.memberships m where m.user_id = auth.uid()
  union
  select p.id
    from public.projects p
    join public.teams t on t.id = p.team_id
    left join public.team_members tm on tm.team_id = t.id and tm.user_id = auth.uid()
   where (t.owner_id = auth.uid() or tm.user_id is not null)
     and (t.owner_id = auth.uid() or tm.team_role in ('owner', 'admin') or lower(p.visibility) <> 'private')
$$;
revoke execute on function app_private.visible_projects() from public;
grant execute on function app_private.visible_projects() to anon, authenticated, service_role;

drop policy projects_select on public.projects;
create policy projects_select on public.projects for select to authenticated
  using (owner_id = auth.uid() or id in (select app_private.visible_projects()));

drop policy memberships_select on public.memberships;
create policy memberships_select on public.memberships for select to authenticated
  using (user_id = auth.uid() or project_id in (select app_private.visible_projects()));

drop policy shots_select on public.shots;
create policy shots_select on public.shots for select to authenticated
  using (project_id in (select app_private.visible_projects()));

drop policy shoot_days_select on public.shoot_days;
create policy shoot_days_select on public.shoot_days for select to authenticated
  using (project_id in (select app_private.visible_projects()));

drop policy shot_comments_select on public.shot_comments;
create policy shot_comments_select on public.shot_comments for select to authenticated
  using (project_id in (select app_private.visible_projects()));

drop policy activity_events_select on public.activity_events;
create policy activity_events_select on public.activity_events for select to authenticated
  using (project_id in (select app_private.visible_projects()));
