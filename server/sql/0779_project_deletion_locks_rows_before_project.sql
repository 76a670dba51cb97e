-- delete_project locked the project's row first and then, deleting it, each
-- of its rows (members, links, shots, comments, shoot days, reviews) in
-- turn. A change of one of those rows under way at the same time (a shot
-- edit, a member's new permission) locks its row first and then needs the
-- project's row (the activity and notifications it records point at the
-- project): each waited for the other, and the database failed one of the
-- two with "deadlock detected" (40P01), the deletion or the member's edit.
--
-- The deletion now first takes the project's row only against other
-- changes of the project itself (a rename, a move into a team, another
-- deletion: they wait for it, as before) but not against the rows that
-- point at it; checks the owner; locks the project's rows that changes lock
-- first (in the order of their ids, table by table: members, invite links,
-- shots, comments, shoot days, reviews); and only then takes the project's
-- row for its deletion. A change of one of its rows under way finishes
-- first; one that comes later waits for the deletion and then finds the
-- project gone. Otherwise as in 0100.

-- Locks the rows of the projects that changes lock before they need the
-- project's row, table by table in the order of their ids, for a deletion
-- of the projects.
create function app_private.lock_project_rows(p_project_ids uuid[]) returns void
language plpgsql volatile security definer set search_path = '' as $$
begin
  perform 1 from public.memberships m where m.project_id = any (p_project_ids) order by m.id for update;
  perform 1 from public.project_invites i where i.project_id = any (p_project_ids) order by i.id for update;
  perform 1 from public.shots s where s.project_id = any (p_project_ids) order by s.id for update;
  perform 1 from public.shot_comments c where c.project_id = any (p_project_ids) order by c.id for update;
  perform 1 from public.shoot_days d where d.project_id = any (p_project_ids) order by d.id for update;
  perform 1 from public.project_reviews r where r.project_id = any (p_project_ids) order by r.id for update;
end;
$$;
revoke execute on function app_private.lock_project_rows(uuid[]) from public;

create or replace function public.delete_project(p_id uuid)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_uid();
  v_owner uuid;
begin
  select p.owner_id into v_owner from public.projects p where p.id = p_id for no key update;
  if not found then
    return;
  end if;
  if v_owner is distinct from v_uid then
    raise exception 'insufficient permission' using errcode = '42501',
      detail = 'Only the project owner deletes the whole project.';
  end if;

  perform app_private.lock_project_rows(array[p_id]);

  perform 1 from public.projects p where p.id = p_id for update;
  delete from public.projects where id = p_id;
end;
$$;
select app_private.signed_in_only('public.delete_project(uuid)');
