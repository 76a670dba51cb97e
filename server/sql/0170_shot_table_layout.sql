-- Each user's layout of a project's shot table (visible columns, order,
-- pinned columns, titles), kept per user and project so that it follows the
-- user from machine to machine. Any member keeps their own; nobody reads
-- anybody else's.

create table public.shot_table_layout_preferences (
  user_id     uuid not null references auth.users (id) on delete cascade default auth.uid(),
  project_id  uuid not null references public.projects (id) on delete cascade,
  preferences jsonb not null,
  updated_at  timestamptz not null default now(),
  primary key (user_id, project_id)
);
create index shot_table_layout_preferences_project_idx on public.shot_table_layout_preferences (project_id);

alter table public.shot_table_layout_preferences enable row level security;
create policy shot_table_layout_preferences_select on public.shot_table_layout_preferences
  for select to authenticated using (user_id = auth.uid());
-- Written only through set_shot_table_layout_preferences (checked shape).

-- Private to its user: it stays out of the change feed, whose deletions go
-- to every subscriber.
select realtime.disable_changes('public.shot_table_layout_preferences');

-- The caller's layout of a project: one row {"preferences"} or none. A
-- caller who is no member gets none.
create function public.get_shot_table_layout_preferences(p_project_id uuid)
returns table (preferences jsonb)
language sql stable security definer set search_path = '' as $$
  select l.preferences
    from public.shot_table_layout_preferences l
   where l.user_id = auth.uid() and l.project_id = p_project_id
     and app_private.project_level(p_project_id) >= 0
$$;

-- Stores the caller's layout of a project; any member. The record is
-- checked and reduced to the keys clients know.
create function public.set_shot_table_layout_preferences(p_project_id uuid, p_preferences jsonb)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_prefs jsonb;
begin
  perform app_private.require_shot_rights(p_project_id, 0, 'saving a table layout');
  v_prefs := app_private.checked_layout_preferences(p_preferences);
  insert into public.shot_table_layout_preferences (user_id, project_id, preferences, updated_at)
  values (auth.uid(), p_project_id, v_prefs, now())
  on conflict (user_id, project_id) do update
    set preferences = excluded.preferences, updated_at = excluded.updated_at;
end;
$$;

revoke execute on function public.get_shot_table_layout_preferences(uuid),
  public.set_shot_table_layout_preferences(uuid, jsonb) from public, anon;
grant execute on function public.get_shot_table_layout_preferences(uuid),
  public.set_shot_table_layout_preferences(uuid, jsonb) to authenticated, service_role;
